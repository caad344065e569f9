// The plans page's working copy against the snapshot the service last confirmed, and the save in
// its order: each changed edition, the plans, the offer. The first failure stops it; the snapshot
// is taken again only once everything went through.
import { EDITIONS } from '../rules'
import type { DeploymentOffer, Edition, EditionEntitlements, Entitlements, Plan } from '../types'

export interface PlansConfig {
  editions: EditionEntitlements
  plans: Plan[]
  offer: DeploymentOffer
}

// Through JSON: the working copy is reactive, and a proxy cannot be cloned structurally.
export const copyConfig = (c: PlansConfig): PlansConfig => JSON.parse(JSON.stringify({ editions: c.editions, plans: c.plans, offer: c.offer })) as PlansConfig

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b)

export interface Changes {
  editions: Edition[]
  plans: boolean
  offer: boolean
  any: boolean
}

export function changesOf(working: PlansConfig, snapshot: PlansConfig): Changes {
  const editions = EDITIONS.filter((e) => !same(working.editions[e], snapshot.editions[e]))
  const plans = !same(working.plans, snapshot.plans)
  const offer = !same(working.offer, snapshot.offer)
  return { editions, plans, offer, any: editions.length > 0 || plans || offer }
}

export interface SaveCalls {
  saveEdition(edition: Edition, record: Entitlements): Promise<void>
  savePlans(items: Plan[]): Promise<Plan[]>
  saveOffer(offer: DeploymentOffer): Promise<DeploymentOffer>
}

/** Sends what changed, in order; answers the confirmed configuration (the new snapshot). Throws at the first failure. */
export async function saveChanges(working: PlansConfig, snapshot: PlansConfig, calls: SaveCalls): Promise<PlansConfig> {
  const c = changesOf(working, snapshot)
  const next = copyConfig(working)
  for (const e of c.editions) await calls.saveEdition(e, working.editions[e])
  if (c.plans) next.plans = await calls.savePlans(working.plans)
  if (c.offer) next.offer = await calls.saveOffer(working.offer)
  return next
}

/** A card of the overview: a SaaS edition, or "deploy-" and an offer edition's id. */
export type CardKey = Edition | `deploy-${string}`
