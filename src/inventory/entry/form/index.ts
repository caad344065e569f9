export { default as AccountEditorForm } from './AccountEditorForm.vue'
export type { AccountEditorFormApi, PendingImage, EntrySnapshot, EntrySummary } from './types'
