import { defineStore } from 'pinia'
import { computed, shallowRef } from 'vue'
import { runReporting } from '../api'
import { getIdentityApi } from './api'
import { can as canFor, canEdit as canEditFor, roleLabel as roleLabelFor, workspaceKind } from './permissions'
import { signedOutIdentity, type Identity } from './types'

type SubjectListener = (next: Identity, previous: Identity) => void

/** The fields that make an identity a different user or workspace; a change drops the menu of the previous one. */
export function sameSubject(a: Identity, b: Identity): boolean {
  return a.username === b.username && a.actorId === b.actorId && a.tenantId === b.tenantId && a.workspace === b.workspace
}

export const useIdentityStore = defineStore('identity', () => {
  const identity = shallowRef<Identity>(signedOutIdentity())
  let resets = 0
  const listeners = new Set<SubjectListener>()

  const kind = computed(() => workspaceKind(identity.value))
  const isPlatform = computed(() => kind.value === 'platform')
  const roleLabel = computed(() => roleLabelFor(identity.value))
  const signedIn = computed(() => identity.value.username !== '')

  function set(next: Identity): void {
    const previous = identity.value
    identity.value = next
    if (!sameSubject(previous, next)) for (const l of [...listeners]) l(next, previous)
  }

  /** Called at once whenever the user, actor, tenant or workspace changes. */
  function onSubjectChange(listener: SubjectListener): () => void {
    listeners.add(listener)
    return () => listeners.delete(listener)
  }

  function can(key: string): boolean {
    return canFor(identity.value, key)
  }

  function canEdit(record: { createdBy?: unknown } | null | undefined, key = 'account.edit'): boolean {
    return canEditFor(identity.value, record, key)
  }

  /** Reads the identity again; an answer that arrives after a reset is dropped. Never throws. */
  async function loadIdentity(): Promise<void> {
    const at = resets
    await runReporting(async () => {
      const next = await getIdentityApi()
      if (at === resets) set(next)
    })
  }

  function reset(): void {
    resets++
    set(signedOutIdentity())
  }

  return { identity, kind, isPlatform, roleLabel, signedIn, set, onSubjectChange, can, canEdit, loadIdentity, reset }
})
