// Service calls of the spreadsheet import. The preview and the import read whole files: they
// may take long, so they wait 120 s rather than the client's usual time.
import { api, withIdempotencyKey } from '@/core/api'
import type { FilePayload } from '@/core/components'
import type { ImportPreview, ImportRequest, ImportResult, TemplateGame } from './types'

export const IMPORT_TIMEOUT_MS = 120_000

export async function listTemplateGamesApi(): Promise<TemplateGame[]> {
  const answer = await api.get<{ items?: TemplateGame[] }>('/account-sync/imports/template/games')
  return Array.isArray(answer?.items) ? answer.items : []
}

export function downloadImportTemplateApi(codes: string[]): Promise<FilePayload> {
  return api.get<FilePayload>('/account-sync/imports/template', { params: { games: codes.join(',') } })
}

export function previewImportApi(body: ImportRequest): Promise<ImportPreview> {
  return api.post<ImportPreview>('/account-sync/imports/preview', body, { timeout: IMPORT_TIMEOUT_MS })
}

export function importAccountsApi(body: ImportRequest, idempotencyKey: string): Promise<ImportResult> {
  return api.post<ImportResult>('/account-sync/imports', body, withIdempotencyKey(idempotencyKey, { timeout: IMPORT_TIMEOUT_MS }))
}
