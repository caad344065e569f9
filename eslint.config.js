import { globalIgnores } from 'eslint/config'
import { defineConfigWithVueTs, vueTsConfigs } from '@vue/eslint-config-typescript'
import pluginVue from 'eslint-plugin-vue'
import globals from 'globals'

// The layers: core knows no subsystem and not the composition root; a subsystem reaches another
// only through what that one offers (its api.ts, types.ts or index.ts), never its screens.
const SUBSYSTEMS = ['signin', 'inventory', 'catalogue', 'channels', 'reports', 'admin', 'operator']
const OFFERED = ['api', 'types', 'index']

function layerRule(folder, extra = []) {
  const others = SUBSYSTEMS.filter((s) => s !== folder)
  const away = folder === 'core' ? [...SUBSYSTEMS, 'app', 'dev'] : [...others, 'app']
  const patterns =
    folder === 'core'
      ? [
          {
            regex: `^@/(${[...SUBSYSTEMS, 'app', 'dev'].join('|')})(/|$)`,
            message: 'core imports no subsystem and not the composition root',
          },
        ]
      : [
          {
            regex: `^@/(${others.join('|')})/(?!(${OFFERED.join('|')})(\\.ts)?$)${extra.map((e) => `(?!${e}$)`).join('')}`,
            message: "another subsystem is reached only through its api.ts, types.ts or index.ts ('@/<subsystem>')",
          },
          { regex: '^@/app(/|$)', message: 'a subsystem does not import the composition root' },
        ]
  // a relative path out of the folder would slip past the alias checks
  return {
    files: [`src/${folder}/**/*.{ts,vue}`],
    rules: {
      'no-restricted-imports': [
        'error',
        { patterns: [...patterns, { regex: `^(\\.\\./)+(${away.join('|')})/`, message: "reach another top folder by '@/…'" }] },
      ],
    },
  }
}

export default defineConfigWithVueTs(
  { name: 'app/files-to-lint', files: ['**/*.{ts,mts,tsx,vue}'] },
  globalIgnores([
    'build/**',
    'node_modules/**',
    'coverage/**',
    'host/**',
    'service/**',
    'src/auto-imports.d.ts',
    'src/components.d.ts',
  ]),
  pluginVue.configs['flat/recommended'],
  vueTsConfigs.recommended,
  {
    rules: {
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
    },
  },
  { files: ['tests/**/*.{ts,mjs}', '*.config.{js,ts}', 'scripts/**/*.mjs'], languageOptions: { globals: globals.node } },
  ...['core', ...SUBSYSTEMS].map((folder) => layerRule(folder)),
)
