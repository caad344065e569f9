import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { getPlatformProfileApi } from './api'
import type { PlatformProfile, ProfileContact } from './types'

export const DEFAULT_PRODUCT_NAME = '晴川号商工作台'

export function defaultProfile(): PlatformProfile {
  return { name: DEFAULT_PRODUCT_NAME, phone: '', wechat: '', email: '', hours: '', registrationOpen: false }
}

/** Reads whatever the service sent; missing or odd fields fall back to the defaults. */
export function normaliseProfile(raw: unknown): PlatformProfile {
  const r = raw !== null && typeof raw === 'object' ? (raw as Record<string, unknown>) : {}
  const text = (v: unknown) => (typeof v === 'string' ? v : '')
  const name = text(r.name).trim()
  return {
    name: name || DEFAULT_PRODUCT_NAME,
    phone: text(r.phone),
    wechat: text(r.wechat),
    email: text(r.email),
    hours: text(r.hours),
    registrationOpen: r.registrationOpen === true,
  }
}

export function profileContacts(p: PlatformProfile): ProfileContact[] {
  const all: ProfileContact[] = [
    { label: '电话', value: p.phone },
    { label: '微信', value: p.wechat },
    { label: '邮箱', value: p.email },
    { label: '服务时间', value: p.hours },
  ]
  return all.filter((c) => c.value.trim() !== '')
}

/** The one shared copy of the public profile, kept for the whole run. */
export const usePlatformProfileStore = defineStore('platformProfile', () => {
  const profile = ref<PlatformProfile>(defaultProfile())
  const loaded = ref(false)
  let inFlight: Promise<PlatformProfile> | null = null

  const contacts = computed(() => profileContacts(profile.value))
  const name = computed(() => profile.value.name)

  function apply(next: Partial<PlatformProfile>): void {
    profile.value = normaliseProfile({ ...profile.value, ...next })
    loaded.value = true
  }

  /** Reads once; `force` reads again. A failed read keeps the copy and lets the next call retry. */
  function load(force = false): Promise<PlatformProfile> {
    if (loaded.value && !force) return Promise.resolve(profile.value)
    if (inFlight && !force) return inFlight
    const current = getPlatformProfileApi()
      .then((raw) => {
        if (inFlight === current) {
          profile.value = normaliseProfile(raw)
          loaded.value = true
        }
        return profile.value
      })
      .catch(() => profile.value)
      .finally(() => {
        if (inFlight === current) inFlight = null
      })
    inFlight = current
    return current
  }

  return { profile, loaded, contacts, name, apply, load }
})
