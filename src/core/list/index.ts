export { useListPage } from './useListPage'
export type { ListPage, ListPageOptions, ListAdoption, ListAnswer, TableHandle } from './useListPage'
export * from './state'
