// Places in the shell that other features fill: the global search, the update button, the bell,
// the task center, the synchronisation prompt, the menu entry after the task center and the
// global account entry dialog, the host of the account dialogs. The composition root fills them
// from the manifests.
import { markRaw, shallowReactive, type Component } from 'vue'

export type ShellSlotName =
  | 'search'
  | 'update'
  | 'bell'
  | 'tasks'
  | 'sync'
  | 'after-tasks'
  | 'account-entry'
  | 'account-dialogs'

const slots = shallowReactive<Partial<Record<ShellSlotName, Component>>>({})

export function setShellSlot(name: ShellSlotName, component: Component | null): void {
  if (component) slots[name] = markRaw(component)
  else delete slots[name]
}

export function shellSlot(name: ShellSlotName): Component | undefined {
  return slots[name]
}

/** Count badges beside menu items, by path ("/tasks" shows the running tasks). */
const badges = shallowReactive<Record<string, number>>({})

export function setMenuBadge(path: string, count: number): void {
  badges[path] = count
}

export function menuBadge(path: string): number {
  return badges[path] ?? 0
}

export interface ProductBrand {
  name: string
  logo: string
}

const brand = shallowReactive<ProductBrand>({ name: '晴川号商工作台', logo: '/favicon.svg' })

/** The product's own name and logo, shown when the company has none. */
export function setProductBrand(next: Partial<ProductBrand>): void {
  if (next.name) brand.name = next.name
  if (next.logo) brand.logo = next.logo
}

export function productBrand(): Readonly<ProductBrand> {
  return brand
}

export type ShellCommand = 'check-update'

const commands = new Map<ShellCommand, () => void>()

/** Lets a feature answer an application command (the update check answers "check-update"). */
export function onShellCommand(name: ShellCommand, handler: () => void): () => void {
  commands.set(name, handler)
  return () => {
    if (commands.get(name) === handler) commands.delete(name)
  }
}

export function runShellCommand(name: ShellCommand): boolean {
  const h = commands.get(name)
  if (!h) return false
  h()
  return true
}
