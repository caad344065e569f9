import { describe, expect, it } from 'vitest'
import { manifestProblems } from '@/core/manifest'
import { MANIFESTS } from './manifests'

describe('the application\'s manifests', () => {
  it('name only views and hub tabs the menu knows, and claim nothing twice', () => {
    expect(manifestProblems(MANIFESTS)).toEqual([])
  })
})
