// Build settings of the update checker.

/** The release history page of the product site. */
export const RELEASE_HISTORY_URL: string =
  (import.meta.env.VITE_RELEASE_HISTORY_URL as string | undefined) || 'https://qingchuan.example/download/console'
