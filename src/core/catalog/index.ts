// The reference lists moved to '@/core/reference-lists'; this name stays only until the inventory
// list's split moves its imports, and goes then.
export * from '../reference-lists'
