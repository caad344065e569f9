// The duplicate check while an account is typed: 400 ms after the game or the trimmed login last
// changed, when both are set. Only the answer to the latest question is shown; a failed check
// shows nothing (the service still refuses a duplicate on save).

export interface IntakeAccountRef {
  id: string
  number: string
  status: string
  accountStatus?: string
}

export interface IntakeAnswer {
  active: IntakeAccountRef | null
  history: IntakeAccountRef[]
}

export const INTAKE_DEBOUNCE_MS = 400

export interface IntakeScheduler {
  /** Tell it the current game and login (untrimmed); unchanged inputs do nothing. */
  update(gameId: string | null | undefined, login: string | null | undefined): void
  dispose(): void
}

export function createIntakeScheduler(
  check: (gameId: string, login: string) => Promise<IntakeAnswer>,
  show: (answer: IntakeAnswer | null) => void,
  // Wrapped: the browser's timer functions refuse to be called as methods of another object.
  timers: { set: (fn: () => void, ms: number) => unknown; clear: (id: unknown) => void } = {
    set: (fn, ms) => setTimeout(fn, ms),
    clear: (id) => clearTimeout(id as ReturnType<typeof setTimeout>),
  },
): IntakeScheduler {
  let lastKey: string | null = null
  let timer: unknown = null
  let asked = 0
  const cancel = () => {
    if (timer !== null) timers.clear(timer)
    timer = null
  }
  return {
    update(gameId, login) {
      const game = gameId && gameId !== '__none' ? gameId : ''
      const trimmed = (login ?? '').trim()
      const key = `${game}\n${trimmed}`
      if (key === lastKey) return
      lastKey = key
      cancel()
      // The shown answer belongs to the inputs before; any answer still on its way is dropped.
      const at = ++asked
      show(null)
      if (!game || !trimmed) return
      timer = timers.set(() => {
        timer = null
        check(game, trimmed).then(
          (answer) => {
            if (at === asked) show(answer)
          },
          () => undefined,
        )
      }, INTAKE_DEBOUNCE_MS)
    },
    dispose() {
      cancel()
      asked++
    },
  }
}

/** What the notice says about an answer: the in-stock refusal, the earlier accounts, or nothing. */
export function intakeNotice(answer: IntakeAnswer | null): { kind: 'active'; text: string } | { kind: 'history'; items: string[] } | null {
  if (!answer) return null
  if (answer.active) return { kind: 'active', text: `该游戏账号已在库，编码 ${answer.active.number}（${answer.active.status}），不能重复录入` }
  if (answer.history.length > 0)
    return {
      kind: 'history',
      items: answer.history.map((h) => `${h.number}（${h.accountStatus === '作废号' ? '作废号' : h.status}）`),
    }
  return null
}

/** The service's answer, read defensively. */
export function readIntakeAnswer(raw: unknown): IntakeAnswer {
  const o = (raw && typeof raw === 'object' ? raw : {}) as { active?: unknown; history?: unknown }
  const ref = (v: unknown): IntakeAccountRef | null => {
    if (!v || typeof v !== 'object') return null
    const r = v as Record<string, unknown>
    if (typeof r.id !== 'string' || typeof r.number !== 'string') return null
    return {
      id: r.id,
      number: r.number,
      status: typeof r.status === 'string' ? r.status : '',
      accountStatus: typeof r.accountStatus === 'string' ? r.accountStatus : undefined,
    }
  }
  return {
    active: ref(o.active),
    history: Array.isArray(o.history) ? o.history.map(ref).filter((r): r is IntakeAccountRef => r !== null) : [],
  }
}
