// The Tiptap set-up of the template editors: exactly the node set of a report document, one
// inline atom node per variable (shown as a chip with its label, removed whole), and a history of
// 100 steps in which edits within 500 ms form one.
import { Extension, Node, type AnyExtension, type Editor } from '@tiptap/vue-3'
import StarterKit from '@tiptap/starter-kit'
import { VARIABLE_LABELS } from '@/core/notifications/rich'
import { VARIABLE_KEYS } from './templates'

export const HISTORY = { depth: 100, newGroupDelay: 500 }

function variableNode(key: string): Node {
  return Node.create({
    name: key,
    group: 'inline',
    inline: true,
    atom: true,
    selectable: true,
    parseHTML: () => [{ tag: `span[data-variable="${key}"]` }],
    renderHTML: () => ['span', { 'data-variable': key, class: 'qc-var-chip', contenteditable: 'false' }, VARIABLE_LABELS[key] ?? key],
    renderText: () => `{${key}}`,
  })
}

const isVariable = (name: string | undefined) => !!name && name in VARIABLE_LABELS

/** Backspace and Delete beside a chip take the whole chip. */
const ChipKeys = Extension.create({
  name: 'variableChipKeys',
  addKeyboardShortcuts() {
    const remove = (editor: Editor, forward: boolean): boolean => {
      const { selection } = editor.state
      if (!selection.empty) return false
      const $pos = selection.$from
      const node = forward ? $pos.nodeAfter : $pos.nodeBefore
      if (!node || !isVariable(node.type.name)) return false
      const from = forward ? $pos.pos : $pos.pos - node.nodeSize
      return editor.commands.deleteRange({ from, to: from + node.nodeSize })
    }
    return {
      Backspace: ({ editor }) => remove(editor as Editor, false),
      Delete: ({ editor }) => remove(editor as Editor, true),
    }
  },
})

/** A title holds one paragraph; Enter and Shift+Enter do nothing. */
const TitleDocument = Node.create({ name: 'doc', topNode: true, content: 'paragraph' })
const SingleLine = Extension.create({
  name: 'singleLine',
  addKeyboardShortcuts: () => ({ Enter: () => true, 'Shift-Enter': () => true, 'Mod-Enter': () => true }),
})

const OFF = {
  blockquote: false,
  code: false,
  codeBlock: false,
  dropcursor: false,
  gapcursor: false,
  italic: false,
  link: false,
  listKeymap: false,
  strike: false,
  underline: false,
  trailingNode: false,
} as const

export function bodyExtensions(): AnyExtension[] {
  return [StarterKit.configure({ ...OFF, heading: { levels: [1, 2, 3] }, undoRedo: HISTORY }), ChipKeys, ...VARIABLE_KEYS.map(variableNode)]
}

export function titleExtensions(): AnyExtension[] {
  return [
    StarterKit.configure({
      ...OFF,
      document: false,
      bold: false,
      bulletList: false,
      orderedList: false,
      listItem: false,
      heading: false,
      horizontalRule: false,
      hardBreak: false,
      undoRedo: HISTORY,
    }),
    TitleDocument,
    SingleLine,
    ChipKeys,
    ...VARIABLE_KEYS.map(variableNode),
  ]
}
