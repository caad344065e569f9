import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  AGENT_POLL_MS,
  agentEmptyText,
  agentView,
  canCheckAgentFor,
  createAgentCheck,
  parseAgentStatus,
  type AgentStatus,
} from './agent'

beforeEach(() => {
  vi.useFakeTimers()
})
afterEach(() => {
  vi.useRealTimers()
})

const ONLINE = { agent: { online: true, deviceName: '前台电脑', userName: '小王' }, required: false, queued: false }

function setup(answers: Array<unknown | Error>) {
  const fetch = vi.fn(async () => {
    const next = answers.length > 1 ? answers.shift() : answers[0]
    if (next instanceof Error) throw next
    return next
  })
  return { fetch, check: createAgentCheck({ fetch }) }
}

describe('login-machine check loop', () => {
  it('checks once when configured and then every 10 s while checks succeed', async () => {
    const { fetch, check } = setup([ONLINE])
    check.configure('tenant', true)
    await vi.advanceTimersByTimeAsync(0)
    expect(fetch).toHaveBeenCalledTimes(1)
    expect(fetch).toHaveBeenLastCalledWith('tenant')
    expect(check.state.tenant?.agent?.online).toBe(true)
    expect(check.state.polling).toBe(true)
    await vi.advanceTimersByTimeAsync(AGENT_POLL_MS - 1)
    expect(fetch).toHaveBeenCalledTimes(1)
    await vi.advanceTimersByTimeAsync(1)
    expect(fetch).toHaveBeenCalledTimes(2)
    await vi.advanceTimersByTimeAsync(AGENT_POLL_MS * 3)
    expect(fetch).toHaveBeenCalledTimes(5)
  })

  it('stops on a failure, keeps the last status, and resumes after a successful manual check', async () => {
    const { fetch, check } = setup([ONLINE, new Error('down'), ONLINE])
    check.configure('tenant', true)
    await vi.advanceTimersByTimeAsync(AGENT_POLL_MS)
    expect(fetch).toHaveBeenCalledTimes(2)
    expect(check.state.polling).toBe(false)
    expect(check.state.tenant).not.toBeNull()
    await vi.advanceTimersByTimeAsync(AGENT_POLL_MS * 5)
    expect(fetch).toHaveBeenCalledTimes(2)
    await check.check()
    expect(check.state.polling).toBe(true)
    await vi.advanceTimersByTimeAsync(AGENT_POLL_MS)
    expect(fetch).toHaveBeenCalledTimes(4)
  })

  it('does nothing when not allowed and never runs two checks at once', async () => {
    const { fetch, check } = setup([ONLINE])
    check.configure('tenant', false)
    await check.check()
    expect(fetch).not.toHaveBeenCalled()
    check.configure('platform', true)
    const again = check.check()
    expect(check.state.checking).toBe(true)
    await again
    expect(fetch).toHaveBeenCalledTimes(1)
    expect(check.state.platform).not.toBeNull()
    expect(check.state.tenant).toBeNull()
  })

  it('forgets both statuses on an identity change and drops the answer meant for the old one', async () => {
    let release!: (v: unknown) => void
    const fetch = vi
      .fn()
      .mockResolvedValueOnce(ONLINE)
      .mockImplementationOnce(() => new Promise((r) => (release = r)))
      .mockResolvedValue({ agent: null, required: true, queued: false })
    const check = createAgentCheck({ fetch })
    check.configure('tenant', true)
    await vi.advanceTimersByTimeAsync(AGENT_POLL_MS)
    expect(fetch).toHaveBeenCalledTimes(2)
    check.configure('tenant', true)
    expect(check.state.tenant).toBeNull()
    await vi.advanceTimersByTimeAsync(0)
    release(ONLINE)
    await vi.advanceTimersByTimeAsync(0)
    expect(check.state.tenant).toEqual({ agent: null, required: true, queued: false })
  })

  it('stops polling for good once disposed', async () => {
    const { fetch, check } = setup([ONLINE])
    check.configure('tenant', true)
    await vi.advanceTimersByTimeAsync(0)
    check.dispose()
    await vi.advanceTimersByTimeAsync(AGENT_POLL_MS * 3)
    expect(fetch).toHaveBeenCalledTimes(1)
  })
})

describe('who may check', () => {
  const id = (kind: 'platform' | 'tenant', keys: string[], username = 'u') => ({
    username,
    kind,
    can: (k: string) => keys.includes(k),
  })
  it.each([
    [id('tenant', ['platforms.view']), true],
    [id('tenant', ['account.view']), false],
    [id('tenant', ['platforms.view'], ''), false],
    [id('platform', ['platform.agent']), true],
    [id('platform', ['platform.catalog.view']), true],
    [id('platform', ['platform.channels.view']), true],
    [id('platform', ['platforms.view']), false],
  ])('case %#', (identity, allowed) => {
    expect(canCheckAgentFor(identity)).toBe(allowed)
  })
})

describe('login-machine button texts', () => {
  const offline: AgentStatus = { agent: { online: false, deviceName: 'A', userName: '' }, required: false, queued: false }
  it.each([
    ['tenant', null, true, '读取中', '', 'idle'],
    ['tenant', null, false, '未知', '', 'idle'],
    ['tenant', { agent: null, required: false, queued: false }, false, '未上线', '', 'idle'],
    ['tenant', { agent: null, required: true, queued: false }, false, '未上线', '平台任务等待登录机上线后执行', 'warning'],
    ['tenant', offline, false, '离线', '', 'idle'],
    ['tenant', { ...ONLINE, required: true }, false, '在线', '', 'online'],
    ['platform', offline, false, '离线', '平台同步任务排队等待平台登录机上线后执行', 'warning'],
    [
      'platform',
      { agent: null, required: false, queued: true },
      false,
      '未上线',
      '平台同步任务排队等待平台登录机上线后执行，游戏目录同步已排队',
      'warning',
    ],
  ] as const)('%s %j checking=%s → %s', (kind, status, checking, state, warning, dot) => {
    const v = agentView(kind, status, checking)
    expect(v).toMatchObject({ state, warning, dot })
    expect(v.label).toBe(`${kind === 'platform' ? '平台登录机' : '登录机'}：${state}`)
  })

  it('says why there is nothing to show', () => {
    expect(agentEmptyText('登录机', { agent: null, required: false, queued: false }, false)).toBe('尚未有登录机上线')
    expect(agentEmptyText('登录机', null, true)).toBe('正在读取登录机状态')
    expect(agentEmptyText('平台登录机', null, false)).toBe('未能读取平台登录机状态，可点右上角刷新')
  })

  it('reads an answer defensively', () => {
    expect(parseAgentStatus(null)).toEqual({ agent: null, required: false, queued: false })
    expect(parseAgentStatus({ agent: { online: 'yes', deviceName: 3 }, required: true })).toEqual({
      agent: { online: false, deviceName: '', userName: '' },
      required: true,
      queued: false,
    })
  })
})
