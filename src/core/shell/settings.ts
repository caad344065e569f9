// Build settings of the shell.
import { hostSetting } from '@/core/host'

/** The login machine's custom link. */
export const AGENT_LINK = 'vavidod://open'

/** Where the login machine is downloaded from: the desktop host's setting, else the web build's. */
export function agentDownloadUrl(): string {
  return (
    hostSetting('loginMachineDownloadUrl') ||
    (import.meta.env.VITE_AGENT_DOWNLOAD_URL as string | undefined) ||
    'http://127.0.0.1:16580/download/login-machine'
  )
}

/** The outside addresses the desktop host configures, and where the web build finds them: the service's own pages. */
const SERVICE_PATHS = { pangxieUrl: '/platforms/pangxie', panzhiUrl: '/platforms/panzhi', storefrontUrl: '' } as const
export type OutsideAddress = keyof typeof SERVICE_PATHS

export function outsideAddress(name: OutsideAddress, origin: string = globalThis.location?.origin ?? ''): string {
  return hostSetting(name) || `${origin}${SERVICE_PATHS[name]}`
}
