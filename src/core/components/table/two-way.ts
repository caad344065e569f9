// Two-way state of a component: each piece follows the owner's value when it binds one; a local
// copy lets a change (params -> first page) take effect at once, before the owner re-renders.
import { computed, shallowRef, watch, type WritableComputedRef } from 'vue'

export function twoWayState<P extends object>(props: P, emit: (event: string, value: unknown) => void) {
  return function twoWay<T>(name: keyof P & string, fallback: () => T): WritableComputedRef<T> {
    const local = shallowRef<T>((props[name] as T | undefined) ?? fallback())
    watch(
      () => props[name] as T | undefined,
      (v) => {
        if (v !== undefined && v !== local.value) local.value = v
      },
    )
    return computed<T>({
      get: () => local.value,
      set: (v) => {
        local.value = v
        emit(`update:${name}`, v)
      },
    })
  }
}
