// The placeholder of a screen not built yet: the menu shows it with its title only.
import { defineComponent, h } from 'vue'
import type { LazyComponent } from '@/core/router'

/** A screen that shows only its title, loaded lazily like any screen. */
export function placeholder(title: string): LazyComponent {
  return () =>
    import('./placeholders/PlaceholderScreen.vue').then((m) =>
      defineComponent({ name: 'PlaceholderView', render: () => h(m.default, { title }) }),
    )
}
