// What the catalogue offers other subsystems besides its api.ts and types.ts: the attribute schema
// of a game as form fields, the per-game field settings, and the dictionary dialog (for adding an
// entry where a list offers the dictionary's values).
import { defineAsyncComponent } from 'vue'

export { useAttributeSchema, type SchemaLoader } from './schema-loader'
export { resolveFieldSetting, resolveFieldSettings } from './field-settings'
export { attributeFields, ATTRIBUTE_PREFIX, type AttributeFieldOptions } from './schema-fields'

export const DictionaryDialog = /* @__PURE__ */ defineAsyncComponent(() => import('./dictionary/DictionaryDialog.vue'))
