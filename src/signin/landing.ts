// Where a user goes once the service has accepted their credentials.

export interface LandingIdentity {
  mustChangeCredentials?: boolean
  isSuperAdmin?: boolean
  hasWorkspaceChoice?: boolean
}

export const CHANGE_CREDENTIALS_PATH = '/change-initial-credentials'
export const SELECT_WORKSPACE_PATH = '/select-workspace'

export type LandingStep =
  | { kind: 'change-credentials' }
  | { kind: 'select-workspace' }
  /** Load the menu, then go to the landing address for the identity and the wanted address. */
  | { kind: 'land' }

export function landingStep(identity: LandingIdentity, options: { checkCredentials?: boolean } = {}): LandingStep {
  if ((options.checkCredentials ?? true) && identity.mustChangeCredentials === true) return { kind: 'change-credentials' }
  if (identity.isSuperAdmin !== true && identity.hasWorkspaceChoice === true) return { kind: 'select-workspace' }
  return { kind: 'land' }
}

/** The `redirect` query value when it is a single text; anything else is no wish at all. */
export function wantedAddress(query: Record<string, unknown>): string | undefined {
  const v = query.redirect
  return typeof v === 'string' && v !== '' ? v : undefined
}

/** A query carrying `redirect` over, or nothing when there is none. */
export function redirectQuery(redirect: string | undefined): Record<string, string> {
  return redirect ? { redirect } : {}
}
