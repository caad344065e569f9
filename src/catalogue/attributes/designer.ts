// The attribute designer's state over a working copy of the schema: loading, selection, adding
// from the palette, dragging on the canvas, the field and option edits, saving and deleting.
// The dialog provides it; the palette, canvas, property panel and preview take it from there.
import { computed, inject, nextTick, onBeforeUnmount, provide, ref, watch, type InjectionKey, type ModelRef, type Ref } from 'vue'
import { showApiError, showSuccess, showWarning } from '@/core/api'
import type { PreviewPhase } from '@/core/components/business-form'
import { confirm, useDeleteConfirm } from '@/core/components'
import { useIdentityStore } from '@/core/identity'
import {
  createAttributeDefinitionApi,
  createAttributeGroupApi,
  createAttributeOptionApi,
  deleteAttributeDefinitionApi,
  deleteAttributeGroupApi,
  updateAttributeDefinitionApi,
  updateAttributeGroupApi,
  updateAttributeOptionApi,
} from '../api'
import { CONTROL_TYPES, controlTypeInfo, isOptionValueType, valueTypeOf, type ControlType } from '../types'
import { useAttributeSchema } from '../schema-loader'
import { attributeFields } from '../schema-fields'
import {
  addField,
  beforeKeyFor,
  bulkAddOptions,
  buildWorkingCopy,
  canSwitchTo,
  changeControlType,
  copyField,
  dropSide,
  fieldRows,
  groupDeleteBlocked,
  groupRows,
  isDirty,
  layout,
  moveField,
  moveGroup,
  moveOption,
  newField,
  newGroup,
  newOption,
  removeRow,
  saveWorkingCopy,
  toSchema,
  validate,
  type DesignerRow,
  type FieldRow,
  type GroupRow,
  type OptionRow,
  type Selection,
} from './working-copy'

export type Drag = { kind: 'palette'; type: ControlType | 'group' } | { kind: 'field'; key: string } | { kind: 'group'; key: string }

function useDesigner(gameId: Ref<string>, visible: ModelRef<boolean> | Ref<boolean>) {
  const identity = useIdentityStore()
  const canManage = computed(() => identity.can('platform.attributes.manage'))
  const loader = useAttributeSchema(gameId, visible)
  // A load that ended without a schema failed (the client has shown why).
  const loadFailed = ref(false)
  watch(loader.loading, (now, before) => {
    if (before && !now) loadFailed.value = loader.data.value === null
  })
  function retryLoad(): void {
    loadFailed.value = false
    void loader.reload()
  }
  const rows = ref<DesignerRow[]>([])
  const selection = ref<Selection>(null)
  const tab = ref<'preview' | 'design'>('preview')
  const paletteTab = ref<'palette' | 'outline'>('palette')
  const busy = ref(false)
  const phase = ref<PreviewPhase>('intake')
  const checkPassed = ref(false)
  const bulkText = ref('')
  const bulkOpen = ref(false)
  const shownCodes = ref(new Set<string>())
  const askDelete = useDeleteConfirm()

  watch(loader.data, (schema) => {
    rows.value = schema ? buildWorkingCopy(schema) : []
    selection.value = null
  })
  watch(visible, (open) => {
    if (!open) tab.value = 'preview'
  })

  const dirty = computed(() => isDirty(rows.value))
  const sections = computed(() => layout(rows.value))
  const groupCount = computed(() => groupRows(rows.value).length)
  const fieldCount = computed(() => fieldRows(rows.value).length)
  const previewFields = computed(() => attributeFields(toSchema(rows.value)))
  const previewKey = computed(() => JSON.stringify(previewFields.value))
  const selected = computed(() => (selection.value ? rows.value.find((r) => r.key === selection.value!.key) ?? null : null))
  const selectedField = computed(() => (selected.value?.kind === 'field' ? (selected.value as FieldRow) : null))
  const selectedGroup = computed(() => (selected.value?.kind === 'group' ? (selected.value as GroupRow) : null))
  const sortedGroups = computed(() => sections.value.slice(1).map((s) => s.group!))
  const readOnly = computed(() => !canManage.value)

  watch(phase, () => (checkPassed.value = false))

  // Reloading or closing the window with unsaved changes is held back.
  function beforeUnload(e: BeforeUnloadEvent): void {
    if (visible.value && dirty.value) e.preventDefault()
  }
  window.addEventListener('beforeunload', beforeUnload)
  onBeforeUnmount(() => window.removeEventListener('beforeunload', beforeUnload))

  function requestClose(): void {
    if (busy.value) return
    if (!dirty.value || readOnly.value) {
      visible.value = false
      return
    }
    confirm({
      title: '放弃未保存的配置？',
      content: '本次新增或修改的字段尚未保存',
      confirmText: '放弃修改',
      cancelText: '继续编辑',
      destructive: true,
      onConfirm: () => {
        visible.value = false
      },
    })
  }

  function select(kind: 'group' | 'field', key: string): void {
    selection.value = { kind, key }
  }

  async function reveal(key: string, focus = false): Promise<void> {
    await nextTick()
    const el = document.querySelector<HTMLElement>(`[data-row="${CSS.escape(key)}"]`)
    el?.scrollIntoView?.({ block: 'nearest' })
    if (focus) document.querySelector<HTMLInputElement>('.qc-ad-panel [data-focus="label"] input')?.focus()
  }

  function addFromPalette(type: ControlType | 'group'): void {
    if (readOnly.value || busy.value) return
    if (type === 'group') {
      const g = newGroup(rows.value)
      rows.value.push(g)
      select('group', g.key)
      void reveal(g.key, true)
      return
    }
    const f = addField(rows.value, type, selection.value)
    select('field', f.key)
    void reveal(f.key, true)
  }

  function addInGroup(group: GroupRow): void {
    const f = newField(rows.value, 'text', group.data.id)
    rows.value.push(f)
    select('field', f.key)
    void reveal(f.key, true)
  }

  // Dragging: palette items, field cards and group headers.
  const drag = ref<Drag | null>(null)
  const overSection = ref<string | null>(null)

  function startDrag(e: DragEvent, d: Drag): void {
    if (readOnly.value || busy.value) return
    drag.value = d
    e.dataTransfer?.setData('text/plain', JSON.stringify(d))
    if (e.dataTransfer) e.dataTransfer.effectAllowed = 'move'
  }
  function endDrag(): void {
    drag.value = null
    overSection.value = null
  }
  const isFieldDrag = computed(() => drag.value !== null && (drag.value.kind === 'field' || (drag.value.kind === 'palette' && drag.value.type !== 'group')))
  const isGroupDrag = computed(() => drag.value !== null && (drag.value.kind === 'group' || (drag.value.kind === 'palette' && drag.value.type === 'group')))

  /** The dragged field (made now when it comes from the palette). */
  function draggedField(groupId: string): FieldRow | null {
    const d = drag.value
    if (!d) return null
    if (d.kind === 'field') return fieldRows(rows.value).find((f) => f.key === d.key) ?? null
    if (d.kind === 'palette' && d.type !== 'group') {
      const f = newField(rows.value, d.type, groupId)
      rows.value.push(f)
      return f
    }
    return null
  }
  function draggedGroup(): GroupRow | null {
    const d = drag.value
    if (!d) return null
    if (d.kind === 'group') return groupRows(rows.value).find((g) => g.key === d.key) ?? null
    if (d.kind === 'palette' && d.type === 'group') {
      const g = newGroup(rows.value)
      rows.value.push(g)
      return g
    }
    return null
  }

  function finishDrop(row: DesignerRow | null): void {
    endDrag()
    if (row) {
      select(row.kind, row.key)
      void reveal(row.key)
    }
  }

  function dropOnCard(e: DragEvent, target: FieldRow): void {
    if (isGroupDrag.value) return // bubbles to the section
    e.stopPropagation()
    const groupId = target.data.groupId
    const f = draggedField(groupId)
    if (!f || f.key === target.key) return finishDrop(f)
    const box = (e.currentTarget as HTMLElement).getBoundingClientRect()
    const side = dropSide(box, e.clientX, e.clientY, target.data.controlType === 'textarea')
    const siblings = fieldRows(rows.value).filter((r) => r.data.groupId === groupId)
    moveField(rows.value, f.key, groupId, beforeKeyFor(siblings, f.key, target.key, side))
    finishDrop(f)
  }

  function dropOnSection(e: DragEvent, group: GroupRow | undefined): void {
    e.stopPropagation()
    if (isFieldDrag.value) {
      const groupId = group?.data.id ?? ''
      const f = draggedField(groupId)
      if (f) moveField(rows.value, f.key, groupId, null)
      return finishDrop(f)
    }
    const g = draggedGroup()
    if (!g) return finishDrop(null)
    if (!group) {
      moveGroup(rows.value, g.key, sortedGroups.value[0]?.key ?? null)
    } else if (group.key !== g.key) {
      const box = (e.currentTarget as HTMLElement).getBoundingClientRect()
      const side = dropSide(box, e.clientX, e.clientY, true)
      moveGroup(rows.value, g.key, beforeKeyFor(groupRows(rows.value), g.key, group.key, side))
    }
    finishDrop(g)
  }

  function dropAtEnd(e: DragEvent): void {
    e.stopPropagation()
    if (isFieldDrag.value) return dropOnSection(e, undefined)
    const g = draggedGroup()
    if (g) moveGroup(rows.value, g.key, null)
    finishDrop(g)
  }

  function allowDrop(e: DragEvent, sectionKey?: string): void {
    if (!drag.value) return
    e.preventDefault()
    if (sectionKey !== undefined) overSection.value = sectionKey
  }

  // Options inside the field panel.
  const optionDrag = ref<string | null>(null)
  function dropOption(e: DragEvent, field: FieldRow, target: OptionRow): void {
    e.preventDefault()
    const key = optionDrag.value
    optionDrag.value = null
    if (!key || key === target.key) return
    const box = (e.currentTarget as HTMLElement).getBoundingClientRect()
    moveOption(field, key, beforeKeyFor(field.options, key, target.key, dropSide(box, e.clientX, e.clientY, true)))
  }
  const sortedOptions = (f: FieldRow) => [...f.options].sort((a, b) => a.data.sortOrder - b.data.sortOrder)

  function addOption(field: FieldRow): void {
    field.options.push(newOption(field))
  }
  function removeOption(field: FieldRow, option: OptionRow): void {
    field.options.splice(field.options.indexOf(option), 1)
  }
  function applyBulk(field: FieldRow): void {
    const n = bulkAddOptions(field, bulkText.value)
    bulkText.value = ''
    bulkOpen.value = false
    if (n === 0) showWarning('没有新的选项')
  }

  function onControlType(field: FieldRow, type: ControlType): void {
    if (canSwitchTo(field, type)) changeControlType(field, type)
  }
  function setRule(field: FieldRow, name: 'minLength' | 'maxLength' | 'min' | 'max', value: number | null | undefined): void {
    const rules = { ...field.data.rules }
    if (value === null || value === undefined || Number.isNaN(value)) delete rules[name]
    else rules[name] = value
    field.data.rules = rules
  }
  function setInteger(field: FieldRow, on: boolean): void {
    const rules = { ...field.data.rules }
    if (on) rules.integer = true
    else delete rules.integer
    field.data.rules = rules
  }

  async function save(): Promise<void> {
    if (busy.value || !dirty.value || !loader.data.value) return
    const problem = validate(rows.value)
    if (problem) {
      showWarning(problem)
      return
    }
    busy.value = true
    const id = gameId.value
    try {
      await saveWorkingCopy(rows.value, {
        createGroup: (b) => createAttributeGroupApi(id, b, { ignoreToast: true }),
        updateGroup: (gid, b) => updateAttributeGroupApi(id, gid, b, { ignoreToast: true }),
        createDefinition: (b) => createAttributeDefinitionApi(id, b, { ignoreToast: true }),
        updateDefinition: (did, b) => updateAttributeDefinitionApi(id, did, b, { ignoreToast: true }),
        createOption: (b) => createAttributeOptionApi(id, b, { ignoreToast: true }),
        updateOption: (oid, b) => updateAttributeOptionApi(id, oid, b, { ignoreToast: true }),
      })
      showSuccess('属性配置已保存')
    } catch (e) {
      showApiError(e)
    } finally {
      busy.value = false
    }
  }

  function deleteSelected(row: DesignerRow): void {
    if (busy.value || readOnly.value) return
    if (row.saved === undefined) {
      removeRow(rows.value, row.key)
      selection.value = null
      return
    }
    if (row.kind === 'group' && groupDeleteBlocked(rows.value, row)) {
      showWarning('请先保存字段归属的修改，再删除分组')
      return
    }
    const id = gameId.value
    const run = async () => {
      busy.value = true
      try {
        if (row.kind === 'group') await deleteAttributeGroupApi(id, row.data.id)
        else await deleteAttributeDefinitionApi(id, row.data.id)
        removeRow(rows.value, row.key)
        selection.value = null
        showSuccess('删除成功')
      } finally {
        busy.value = false
      }
    }
    if (row.kind === 'group')
      askDelete({
        title: '删除分组',
        content: `确认删除分组「${row.data.name}」及其下全部字段和选项？确认后立即生效，无法撤销`,
        acknowledgement: '我确认删除分组及其下全部字段和选项',
        onDelete: run,
      })
    else
      askDelete({
        title: '删除字段',
        content: `确认删除字段「${row.data.label}」？同时移除字段选项，已有账号使用的字段不能删除，请改为停用`,
        onDelete: run,
      })
  }

  function copySelected(field: FieldRow): void {
    const copy = copyField(rows.value, field.key)
    if (copy) {
      select('field', copy.key)
      void reveal(copy.key, true)
    }
  }

  function controlPreview(f: FieldRow): string {
    const label = f.data.label || '字段'
    const enabled = sortedOptions(f).filter((o) => o.data.enabled)
    switch (f.data.controlType) {
      case 'text':
      case 'textarea':
      case 'number':
      case 'datetime':
        return `请输入${label}${f.data.controlType === 'number' && f.data.unit ? ` ${f.data.unit}` : ''}`
      case 'image':
        return '上传图片'
      case 'switch':
      case 'checkbox':
        return '是 / 否'
      case 'radio':
      case 'checkbox_group': {
        if (enabled.length === 0) return '暂无选项，在右侧面板添加'
        const shown = enabled.slice(0, 6).map((o) => (o.data.category ? `${o.data.category} / ` : '') + (o.data.label || '未命名选项'))
        return shown.join('　') + (enabled.length > 6 ? ` 等 ${enabled.length} 项` : '')
      }
      default:
        return `请选择${label}`
    }
  }

  const wasSaved = (row: { saved?: string }) => row.saved !== undefined
  const controlLabel = (t: ControlType) => controlTypeInfo(t)?.label ?? t
  const typeChoices = (f: FieldRow) =>
    CONTROL_TYPES.filter((c) => c.palette !== null || c.type === f.data.controlType).map((c) => ({
      ...c,
      disabled: !canSwitchTo(f, c.type),
    }))
  const inputPalette = CONTROL_TYPES.filter((c) => c.palette === 'input')
  const choicePalette = CONTROL_TYPES.filter((c) => c.palette === 'choice')
  const isOptionField = (f: FieldRow) => isOptionValueType(valueTypeOf(f.data.controlType))
  const fieldsIn = (group: GroupRow) => fieldRows(rows.value).filter((f) => f.data.groupId === group.data.id).length

  async function checkPreview(): Promise<void> {
    checkPassed.value = true
  }

  return {
    loader,
    loadFailed,
    retryLoad,
    canManage,
    readOnly,
    rows,
    selection,
    tab,
    paletteTab,
    busy,
    phase,
    checkPassed,
    bulkText,
    bulkOpen,
    shownCodes,
    dirty,
    sections,
    groupCount,
    fieldCount,
    previewFields,
    previewKey,
    selectedField,
    selectedGroup,
    sortedGroups,
    requestClose,
    select,
    reveal,
    addFromPalette,
    addInGroup,
    drag,
    overSection,
    startDrag,
    endDrag,
    isFieldDrag,
    isGroupDrag,
    dropOnCard,
    dropOnSection,
    dropAtEnd,
    allowDrop,
    optionDrag,
    dropOption,
    sortedOptions,
    addOption,
    removeOption,
    applyBulk,
    onControlType,
    setRule,
    setInteger,
    moveField: (key: string, groupId: string) => moveField(rows.value, key, groupId, null),
    save,
    deleteSelected,
    copySelected,
    controlPreview,
    wasSaved,
    controlLabel,
    typeChoices,
    inputPalette,
    choicePalette,
    isOptionField,
    fieldsIn,
    checkPreview,
    valueTypeOf,
    clearSelection: () => (selection.value = null),
    leaveSection: () => (overSection.value = null),
    startOptionDrag: (key: string) => (optionDrag.value = key),
    toggleBulk: () => (bulkOpen.value = !bulkOpen.value),
    resetCheck: () => (checkPassed.value = false),
  }
}

export type Designer = ReturnType<typeof useDesigner>

const DESIGNER: InjectionKey<Designer> = Symbol('attribute-designer')

export function provideDesigner(gameId: Ref<string>, visible: ModelRef<boolean> | Ref<boolean>): Designer {
  const d = useDesigner(gameId, visible)
  provide(DESIGNER, d)
  return d
}

/** For the designer's parts: the designer their dialog provided. */
export function injectDesigner(): Designer {
  const d = inject(DESIGNER, null)
  if (!d) throw new Error('the attribute designer is provided by GameAttributesDialog')
  return d
}
