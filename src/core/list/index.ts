// List pages: `useListPage` ties a screen's tabs, per-user stored filters and hidden columns, the
// address, the filter bar and the data table together. A screen states its own keys and rules in
// one composable beside it (the inventory's is src/inventory/accounts/inventory-page.ts) and binds
// the table to what it returns.
export { useListPage } from './useListPage'
export type { ListPage, ListPageOptions, ListAdoption, ListAnswer, TableHandle } from './useListPage'
export * from './state'
