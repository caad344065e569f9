import { describe, expect, it } from 'vitest'
import { authSession, type AuthRequest } from './auth-session'

function deferred() {
  const calls: { action: AuthRequest; resolve: (v: string) => void }[] = []
  const send = (action: AuthRequest) => new Promise<string>((resolve) => calls.push({ action, resolve }))
  return { calls, send }
}
const tick = () => new Promise((r) => setTimeout(r, 0))

describe('QR dialog requests', () => {
  it('runs one at a time, keeps one status poll for later and drops other requests while busy', async () => {
    const { calls, send } = deferred()
    const answers: string[] = []
    const s = authSession(send, (a) => answers.push(a))
    s.ask('auth')
    s.ask('auth-status')
    s.ask('auth-status')
    s.ask('auth-restart')
    expect(calls.map((c) => c.action)).toEqual(['auth'])
    calls[0]!.resolve('first')
    await tick()
    expect(answers).toEqual(['first'])
    expect(calls.map((c) => c.action)).toEqual(['auth', 'auth-status'])
    calls[1]!.resolve('second')
    await tick()
    expect(answers).toEqual(['first', 'second'])
    expect(calls).toHaveLength(2)
  })

  it('drops answers and the remembered poll once closed', async () => {
    const { calls, send } = deferred()
    const answers: string[] = []
    const s = authSession(send, (a) => answers.push(a))
    s.ask('auth-status')
    s.ask('auth-status')
    s.close()
    calls[0]!.resolve('late')
    await tick()
    expect(answers).toEqual([])
    expect(calls).toHaveLength(1)
  })
})
