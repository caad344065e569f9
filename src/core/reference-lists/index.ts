export { useCatalogStore, CATALOG_KINDS, CATALOG_VIEW_KEYS } from './store'
export type { CatalogKind, CatalogRecord, CatalogOption, ReferenceListRecords, RecordOf } from './store'
