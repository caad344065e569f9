import { globalIgnores } from 'eslint/config'
import { defineConfigWithVueTs, vueTsConfigs } from '@vue/eslint-config-typescript'
import pluginVue from 'eslint-plugin-vue'
import globals from 'globals'
import { layersPlugin } from './eslint-layers.js'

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
  { files: ['tests/**/*.{ts,mjs}', '*.config.{js,ts}', 'eslint-layers.js', 'scripts/**/*.mjs'], languageOptions: { globals: globals.node } },
  { files: ['src/**/*.{ts,mts,tsx,js,vue}'], plugins: { layers: layersPlugin }, rules: { 'layers/imports': 'error' } },
)
