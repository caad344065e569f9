import { shallowReactive, shallowReadonly } from 'vue'
import { signedOutIdentity, type Identity } from './types'

export type InitPhase = 'idle' | 'loading' | 'identity-ready' | 'ready' | 'error'

export interface InitializerDeps {
  /** GET /auth/me without notice or expiry event. */
  loadIdentity(): Promise<Identity>
  setIdentity(identity: Identity): void
  resetMenu(): void
  /** Registers the menu routes for the identity, then marks progress 3 and 4. */
  loadMenu(identity: Identity, markProgress: (n: number) => void): Promise<void>
  isMenuReady(): boolean
}

export interface InitializeOptions {
  force?: boolean
  loadMenus?: boolean
  identity?: Identity
}

export interface InitializerState {
  phase: InitPhase
  identity: Identity | null
  error: unknown
  progress: number
  menuLoading: boolean
  transitioning: boolean
}

export interface Initializer {
  readonly state: Readonly<InitializerState>
  initialize(options?: InitializeOptions): Promise<Identity>
  reset(): void
  invalidate(): void
  markProgress(n: number): void
  beginTransition(): void
  endTransition(): void
}

interface Load {
  promise: Promise<Identity>
  withMenu: boolean
}

export function createInitializer(deps: InitializerDeps): Initializer {
  const state = shallowReactive<InitializerState>({
    phase: 'idle',
    identity: null,
    error: null,
    progress: 0,
    menuLoading: false,
    transitioning: false,
  })
  let generation = 0
  let inFlight: Load | null = null

  function markProgress(n: number): void {
    if (state.progress < n) state.progress = n
  }

  const holding = () => state.phase === 'identity-ready' || state.phase === 'ready'

  /** What an overtaken load hands back instead of its own result. */
  function newest(self: Load): Promise<Identity> | Identity {
    if (inFlight && inFlight !== self) return inFlight.promise
    return state.identity ?? signedOutIdentity()
  }

  function chainMenuLoad(prior: Load): Promise<Identity> {
    const entry: Load = { withMenu: true, promise: undefined as unknown as Promise<Identity> }
    const release = () => {
      if (inFlight === entry) inFlight = null
    }
    entry.promise = prior.promise.then(
      (identity) => {
        release()
        return initialize({ loadMenus: true, identity })
      },
      (error: unknown) => {
        release()
        throw error
      },
    )
    inFlight = entry
    return entry.promise
  }

  function initialize(options: InitializeOptions = {}): Promise<Identity> {
    const force = options.force === true
    const loadMenus = options.loadMenus !== false

    if (inFlight && !force) {
      if (!loadMenus || inFlight.withMenu) return inFlight.promise
      return chainMenuLoad(inFlight)
    }
    if (!force && holding() && state.identity && (!loadMenus || deps.isMenuReady())) {
      return Promise.resolve(state.identity)
    }
    if (force) {
      generation++
      deps.resetMenu()
      inFlight = null
    }
    const mine = ++generation
    const reuse = !force && holding() ? state.identity : null
    state.phase = 'loading'
    state.error = null
    state.progress = 0
    state.menuLoading = loadMenus

    const entry: Load = { withMenu: loadMenus, promise: undefined as unknown as Promise<Identity> }
    inFlight = entry
    const stale = () => mine !== generation
    entry.promise = (async () => {
      try {
        const identity = options.identity ?? reuse ?? (await deps.loadIdentity())
        if (stale()) return newest(entry)
        markProgress(1)
        deps.setIdentity(identity)
        state.identity = identity
        markProgress(2)
        if (loadMenus) {
          await deps.loadMenu(identity, markProgress)
          if (stale()) return newest(entry)
        }
        state.phase = loadMenus ? 'ready' : 'identity-ready'
        state.menuLoading = false
        return identity
      } catch (error) {
        if (stale()) return newest(entry)
        state.phase = 'error'
        state.error = error
        state.menuLoading = false
        throw error
      } finally {
        if (inFlight === entry) inFlight = null
      }
    })()
    return entry.promise
  }

  function reset(): void {
    generation++
    inFlight = null
    state.phase = 'idle'
    state.identity = null
    state.error = null
    state.progress = 0
    state.menuLoading = false
    deps.resetMenu()
  }

  function invalidate(): void {
    generation++
    inFlight = null
    if (holding()) state.phase = 'idle'
  }

  return {
    state: shallowReadonly(state) as Readonly<InitializerState>,
    initialize,
    reset,
    invalidate,
    markProgress,
    beginTransition: () => {
      state.transitioning = true
    },
    endTransition: () => {
      state.transitioning = false
    },
  }
}
