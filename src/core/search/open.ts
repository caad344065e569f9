// The search dialog's open state, shared by the header button, Command/Ctrl+K and the
// application menu's "快速搜索…".
import { ref } from 'vue'

export const searchOpen = ref(false)

export function toggleSearch(): void {
  searchOpen.value = !searchOpen.value
}

export function openSearch(): void {
  searchOpen.value = true
}

export function closeSearch(): void {
  searchOpen.value = false
}
