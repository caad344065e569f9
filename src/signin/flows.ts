// The steps that take a user from accepted credentials into the workbench. The service calls and
// the router are passed in, so the order of the steps can be followed on its own.
import type { RouteLocationRaw } from 'vue-router'
import { CHANGE_CREDENTIALS_PATH, landingStep, redirectQuery, SELECT_WORKSPACE_PATH, type LandingIdentity } from './landing'
import { tenantIdFor } from './workspace/choice'
import type { LoginBody, RegisterBody, WorkspaceItem } from './types'

export interface EntryDeps<I extends LandingIdentity = LandingIdentity> {
  initialize(options: { force?: boolean; loadMenus?: boolean }): Promise<I>
  /** The wanted address when the identity may open it, else its home page. */
  landingAddress(identity: I, wanted?: string): string
  replace(to: RouteLocationRaw): unknown
}

/** After the service accepted the credentials (or the new ones): change them, choose a workspace, or land. */
export async function enterAfterSignIn<I extends LandingIdentity>(
  deps: EntryDeps<I>,
  wanted: string | undefined,
  options: { checkCredentials?: boolean } = {},
): Promise<void> {
  const identity = await deps.initialize({ force: true, loadMenus: false })
  const step = landingStep(identity, options)
  // The wanted address rides along, so the user still reaches it once the credentials are new.
  if (step.kind === 'change-credentials') {
    await deps.replace({ path: CHANGE_CREDENTIALS_PATH, query: redirectQuery(wanted) })
    return
  }
  if (step.kind === 'select-workspace') {
    await deps.replace({ path: SELECT_WORKSPACE_PATH, query: redirectQuery(wanted) })
    return
  }
  const full = await deps.initialize({ loadMenus: true })
  await deps.replace(deps.landingAddress(full, wanted))
}

export interface RegisterDeps<I extends LandingIdentity = LandingIdentity> extends EntryDeps<I> {
  register(body: RegisterBody): Promise<unknown>
  login(body: LoginBody): Promise<unknown>
  client: LoginBody['client']
  success(message: string): void
  showError(error: unknown): void
  /** Fills the sign-in screen's account field on its next opening. */
  handOffUsername(username: string): void
}

export type RegisterOutcome = 'entered' | 'registered-only'

/**
 * Registers, then signs in with the new credentials. A failure of the registration itself is thrown
 * (the form stays filled); once the company exists, any later failure sends the user to sign in
 * with the name filled rather than inviting a second registration.
 */
export async function registerAndEnter<I extends LandingIdentity>(
  deps: RegisterDeps<I>,
  body: RegisterBody,
): Promise<RegisterOutcome> {
  await deps.register(body)
  deps.success('注册成功，正在进入工作台')
  try {
    await deps.login({ username: body.username, password: body.password, rememberAccount: false, client: deps.client })
    const identity = await deps.initialize({ force: true })
    await deps.replace(deps.landingAddress(identity))
    return 'entered'
  } catch (e) {
    deps.showError(e)
    deps.handOffUsername(body.username)
    await deps.replace('/login')
    return 'registered-only'
  }
}

export interface ChoiceDeps<I extends LandingIdentity = LandingIdentity> extends EntryDeps<I> {
  enterWorkspace(tenantId: string): Promise<unknown>
}

/** Enters the chosen workspace (always told to the service) and lands there. */
export async function chooseWorkspace<I extends LandingIdentity>(
  deps: ChoiceDeps<I>,
  item: WorkspaceItem,
  wanted: string | undefined,
): Promise<void> {
  await deps.enterWorkspace(tenantIdFor(item))
  const identity = await deps.initialize({ force: true })
  await deps.replace(deps.landingAddress(identity, wanted))
}
