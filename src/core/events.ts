// Typed channels for signals between screens. A channel is named once, carries one payload type,
// and a listener added inside a component's setup goes away when that component unmounts, so a
// kept-alive or closed screen never hears a signal meant for the living ones.
import { getCurrentScope, onScopeDispose } from 'vue'

export type Listener<P> = (payload: P) => void

export interface Channel<P> {
  readonly name: string
  /** Listens; inside an effect scope (a component's setup) the listener ends with the scope. */
  subscribe(listener: Listener<P>): () => void
  /** Delivers to every listener in the order they subscribed; answers how many heard it. */
  emit(payload: P): number
  /** How many listen now (a host tells "nobody handles this" from it). */
  readonly listeners: number
}

const names = new Set<string>()

export function defineChannel<P = void>(name: string): Channel<P> {
  if (names.has(name)) throw new Error(`channel "${name}" is defined twice`)
  names.add(name)
  const listeners = new Set<Listener<P>>()
  return {
    name,
    subscribe(listener) {
      // a Set would drop a second subscription of the same function, whose first stop would then end both
      const own: Listener<P> = (payload) => listener(payload)
      listeners.add(own)
      const stop = () => {
        listeners.delete(own)
      }
      if (getCurrentScope()) onScopeDispose(stop)
      return stop
    },
    emit(payload) {
      // a listener may unsubscribe or subscribe others while it runs: deliver to those present now
      const now = [...listeners]
      for (const l of now) {
        try {
          l(payload)
        } catch (e) {
          console.error(`channel "${name}":`, e)
        }
      }
      return now.length
    },
    get listeners() {
      return listeners.size
    },
  }
}
