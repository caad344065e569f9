// Build settings of the shell.

/** The login machine's custom link. */
export const AGENT_LINK = 'vavidod://open'

/** Where the login machine is downloaded from (the product site's agent page). */
export const AGENT_DOWNLOAD_URL: string =
  (import.meta.env.VITE_AGENT_DOWNLOAD_URL as string | undefined) || 'https://qingchuan.example/agent'
