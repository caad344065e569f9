// What the inventory offers other subsystems beyond its api and types: the listing rules the
// task center shares with the account detail.
export * from './listings/rules'
