// @vitest-environment node
// The layer rules of src/README.md, as `npx eslint .` applies them to any file under src/.
import { ESLint } from 'eslint'
import { describe, expect, it } from 'vitest'

const eslint = new ESLint({ cwd: process.cwd() })

async function layerErrors(file: string, code: string): Promise<string[]> {
  const text = file.endsWith('.vue') ? `<script setup lang="ts">\n${code}\n</script>\n` : code
  const [result] = await eslint.lintText(text, { filePath: file })
  return (result?.messages ?? []).filter((m) => m.ruleId === 'layers/imports').map((m) => m.message)
}

describe('layer rules', () => {
  it.each([
    // file, code, refused
    ['src/core/shell/X.vue', "import A from '@/inventory/accounts/AccountsView.vue'", true],
    ['src/core/list/x.ts', "import { listGameAccountsApi } from '@/inventory/api'", true],
    ['src/core/x.test.ts', "import { MANIFESTS } from '@/app/manifests'", true],
    ['src/core/shell/x.ts', "const v = () => import('../../catalogue/games/GamesView.vue')", true],
    ['src/core/shell/x.test.ts', "vi.mock('@/signin/api', () => ({}))", true],
    ['src/core/shell/x.ts', "import { tabs } from '../router/table'", false],
    ['src/inventory/accounts/X.vue', "import D from '@/catalogue/dictionary/DictionaryDialog.vue'", true],
    ['src/inventory/accounts/x.ts', "export { attributeFields } from '@/catalogue/schema-fields'", true],
    ['src/inventory/accounts/x.ts', "export * from '@/catalogue/field-settings'", true],
    ['src/inventory/manifest.ts', "const v = () => import('@/signin/login/LoginView.vue')", true],
    ['src/inventory/x.test.ts', "const real = await vi.importActual('@/catalogue/schema-loader')", true],
    ['src/inventory/x.ts', "import { a } from '../catalogue/api'", true],
    ['src/signin/x.ts', "import { MANIFESTS } from '@/app/manifests'", true],
    ['src/inventory/x.ts', "import { DictionaryDialog } from '@/catalogue'", false],
    ['src/inventory/x.ts', "import { listGamesApi } from '@/catalogue/api'", false],
    ['src/inventory/x.ts', "import type { Game } from '@/catalogue/types.ts'", false],
    ['src/inventory/x.ts', "import { x } from '@/catalogue/index'", false],
    ['src/inventory/accounts/x.ts', "import { y } from '../entry/form/fields'", false],
    ['src/inventory/x.ts', "import { api } from '@/core/api'", false],
    ['src/app/main.ts', "const v = () => import('@/inventory/accounts/AccountsView.vue')", false],
  ])('%s: %s', async (file, code, refused) => {
    const errors = await layerErrors(file, code)
    expect(errors.length > 0, errors.join('; ')).toBe(refused)
  })
})
