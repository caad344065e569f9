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
