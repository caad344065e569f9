// What the sign-in screens need of the running session, in one place.
import { useIdentityStore, type Identity } from '@/core/identity'
import { useSession } from '@/core/session'

export interface SigninSession {
  initialize(options: { force?: boolean; loadMenus?: boolean }): Promise<Identity>
  landingAddress(identity: Identity, wanted?: string): string
  homePage(identity: Identity): string
  resetIdentity(): void
  /** Signs out and returns to sign-in; false (with the error shown) when the service refused. */
  signOut(): Promise<boolean>
  isOperatorWorkspace(): boolean
  canSwitchWorkspace(): boolean
}

export function useSigninSession(): SigninSession {
  const session = useSession()
  const identity = useIdentityStore()
  return {
    initialize: (options) => session.initializer.initialize(options),
    landingAddress: (who, wanted) => session.landingAddress(wanted, who),
    homePage: (who) => session.homePage(who),
    resetIdentity: () => identity.reset(),
    signOut: () => session.signOut(),
    isOperatorWorkspace: () => identity.isPlatform,
    canSwitchWorkspace: () => identity.identity.canSwitchWorkspace === true,
  }
}
