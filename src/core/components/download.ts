// Saving a file payload returned by the service (exports) to the user's downloads.
import { isDesktop } from '@/core/host'

export interface FilePayload {
  fileName: string
  mimeType: string
  /** The file's bytes in Base64. */
  data: string
}

export const FALLBACK_FILE_NAME = '下载文件'

/** A name safe to save under: no path separators, control or reserved characters, no leading dots. */
export function cleanFileName(name: unknown): string {
  const text = typeof name === 'string' ? name : ''
   
  const cleaned = text.replace(/[\u0000-\u001f\u007f/\\<>:"|?*]/g, '').trim().replace(/^\.+/, '').trim()
  return cleaned || FALLBACK_FILE_NAME
}

export function decodeBase64(data: string): Uint8Array {
  const binary = atob(data.replace(/\s+/g, ''))
  const bytes = new Uint8Array(binary.length)
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i)
  return bytes
}

/** Saves in the desktop host; receives the cleaned name and the Base64 data as it came. */
export type DesktopSaver = (file: { fileName: string; mimeType: string; data: string }) => Promise<void>

let desktopSaver: DesktopSaver | null = null

/** Registers the host's download operation once the host offers one. */
export function setDesktopSaver(saver: DesktopSaver | null): void {
  desktopSaver = saver
}

function saveInBrowser(bytes: Uint8Array, mimeType: string, fileName: string): void {
  const blob = new Blob([bytes as BlobPart], { type: mimeType || 'application/octet-stream' })
  const url = URL.createObjectURL(blob)
  const a = document.createElement('a')
  a.href = url
  a.download = fileName
  a.rel = 'noopener'
  a.style.display = 'none'
  document.body.appendChild(a)
  a.click()
  a.remove()
  // The browser has taken the file once the click is handled; free the bytes a little later.
  setTimeout(() => URL.revokeObjectURL(url), 10_000)
}

/** Decodes the payload and hands the file to the user's downloads. Bad Base64 fails before anything is saved. */
export async function downloadFilePayload(payload: FilePayload): Promise<void> {
  if (!payload || typeof payload.data !== 'string') throw new Error('文件内容无效，无法下载')
  const fileName = cleanFileName(payload.fileName)
  const mimeType = typeof payload.mimeType === 'string' ? payload.mimeType : ''
  let bytes: Uint8Array
  try {
    bytes = decodeBase64(payload.data)
  } catch {
    throw new Error('文件内容无效，无法下载')
  }
  if (isDesktop() && desktopSaver) {
    await desktopSaver({ fileName, mimeType, data: payload.data })
    return
  }
  saveInBrowser(bytes, mimeType, fileName)
}
