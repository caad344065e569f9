import { afterEach, describe, expect, it, vi } from 'vitest'
import { outsideAddress } from './settings'

afterEach(() => {
  delete window.__QC_HOST__
})

describe('outside addresses', () => {
  it.each([
    ['pangxieUrl', 'http://svc:8080/platforms/pangxie'],
    ['panzhiUrl', 'http://svc:8080/platforms/panzhi'],
    ['storefrontUrl', 'http://svc:8080'],
  ] as const)('%s falls back to the service in a browser', (name, url) => {
    expect(outsideAddress(name, 'http://svc:8080')).toBe(url)
  })
  it('takes the desktop host setting when it has one', () => {
    window.__QC_HOST__ = { desktop: true, platform: 'linux', invoke: vi.fn(), settings: { panzhiUrl: 'https://pz.example', pangxieUrl: '' } } as never
    expect(outsideAddress('panzhiUrl', 'http://svc')).toBe('https://pz.example')
    expect(outsideAddress('pangxieUrl', 'http://svc')).toBe('http://svc/platforms/pangxie')
  })
})
