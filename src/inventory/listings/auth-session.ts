// The QR dialog's requests: one at a time; a status poll asked for while one runs is sent once it
// ends, any other request is dropped while busy. The dialog's timers only ask.
export type AuthRequest = 'auth' | 'auth-status' | 'auth-restart'

export interface AuthSession {
  ask(action: AuthRequest): void
  readonly busy: boolean
  close(): void
}

export function authSession<T>(send: (action: AuthRequest) => Promise<T>, onAnswer: (answer: T) => void): AuthSession {
  let busy = false
  let closed = false
  let pendingStatus = false
  const run = (action: AuthRequest): void => {
    busy = true
    send(action)
      .then((a) => {
        if (!closed) onAnswer(a)
      })
      .catch(() => {
        // the error notice told the user; the next poll tries again
      })
      .finally(() => {
        busy = false
        if (pendingStatus && !closed) {
          pendingStatus = false
          run('auth-status')
        }
      })
  }
  return {
    ask(action) {
      if (closed) return
      if (busy) {
        if (action === 'auth-status') pendingStatus = true
        return
      }
      run(action)
    },
    get busy() {
      return busy
    },
    close() {
      closed = true
    },
  }
}
