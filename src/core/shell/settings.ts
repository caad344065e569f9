// Build settings of the shell.

/** The login machine's custom link. */
export const AGENT_LINK = 'vavidod://open'

/** Where the login machine is downloaded from (the product site's agent page). */
export const AGENT_DOWNLOAD_URL: string =
  (import.meta.env.VITE_AGENT_DOWNLOAD_URL as string | undefined) || 'http://127.0.0.1:16580/download/login-machine'
