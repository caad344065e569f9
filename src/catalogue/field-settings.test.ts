import { describe, expect, it } from 'vitest'
import { GAME_FIELD_DEFINITIONS, resolveFieldSetting, resolveFieldSettings } from './field-settings'

describe('fixed field resolution', () => {
  const game = (fieldSettings: Record<string, { required: boolean; visible: boolean }>) => ({ fieldSettings })
  it.each([
    ['rebindAt hidden without settings', null, 'rebindAt', { required: false, visible: false }],
    ['password required by default', game({}), 'password', { required: true, visible: true }],
    ['realNameStatus required by default', undefined, 'realNameStatus', { required: true, visible: true }],
    ['negotiable never required', game({ negotiable: { required: true, visible: false } }), 'negotiable', { required: false, visible: false }],
    ['a required setting shows the field', game({ uid: { required: true, visible: false } }), 'uid', { required: true, visible: true }],
    ['a setting overrides the default', game({ password: { required: false, visible: false } }), 'password', { required: false, visible: false }],
    ['unknown keys are optional and shown', game({}), 'loginAccount', { required: false, visible: true }],
  ])('%s', (_name, g, key, expected) => {
    expect(resolveFieldSetting(g, key)).toEqual(expected)
  })

  it('resolves all seventeen keys at once', () => {
    const all = resolveFieldSettings(null)
    expect(Object.keys(all)).toEqual(GAME_FIELD_DEFINITIONS.map((d) => d.key))
    expect(Object.keys(all)).toHaveLength(17)
    expect(Object.entries(all).filter(([, s]) => s.required).map(([k]) => k)).toEqual(['password', 'realNameStatus'])
  })
})
