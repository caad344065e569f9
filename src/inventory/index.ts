// What the inventory offers other subsystems beyond its api and types: the listing rules the
// task center shares with the account detail, the QR authorisation dialog it opens, and the
// issue dialog of the user's own syncs.
export * from './listings/rules'
export { default as ListingAuthDialog } from './listings/ListingAuthDialog.vue'
export type { Listing } from './types'
export { openSyncIssues } from './issues/open'
