// Preparing an image before upload: small PNG, JPEG and WebP files go as they are; everything
// else is decoded, scaled to at most 2560 pixels on its longer side over white, and re-encoded
// as JPEG, at a lower quality when the first result is still too large.
export const MAX_IMAGE_BYTES = 5 * 1024 * 1024
export const MAX_SIDE = 2560
export const JPEG_QUALITIES = [0.88, 0.7] as const
export const SENDABLE_TYPES = ['image/png', 'image/jpeg', 'image/webp'] as const
/** What the slot pickers offer. */
export const PICKER_ACCEPT = 'image/png,image/jpeg,image/webp,image/heic,image/heif,.heic,.heif'

export const MSG_UNREADABLE = '图片无法读取'
export const MSG_CONVERT_FAILED = '图片转换失败'
export const MSG_TOO_LARGE = '图片过大，请裁剪后再上传'
export const MSG_HEIC_UNSUPPORTED = '当前浏览器无法读取 HEIC/HEIF 图片，请先在手机上转为 JPEG 后再上传'

export interface PreparedImage {
  /** Base64 of the bytes, without any "data:" prefix. */
  data: string
  mimeType: string
}

export class PrepareError extends Error {}

/** The type of a file, taking HEIC/HEIF by extension where the system names no type. */
export function fileType(file: { type: string; name?: string }): string {
  const t = (file.type || '').toLowerCase()
  if (t) return t
  const ext = /\.([a-z0-9]+)$/i.exec(file.name ?? '')?.[1]?.toLowerCase()
  return ext === 'heic' ? 'image/heic' : ext === 'heif' ? 'image/heif' : ''
}

export function isHeif(file: { type: string; name?: string }): boolean {
  const t = fileType(file)
  return t === 'image/heic' || t === 'image/heif' || t === 'image/heic-sequence' || t === 'image/heif-sequence'
}

/** "as-is" when the file may be sent unchanged, else "convert". */
export function preparation(file: { type: string; size: number; name?: string }): 'as-is' | 'convert' {
  const t = fileType(file)
  return (SENDABLE_TYPES as readonly string[]).includes(t) && file.size <= MAX_IMAGE_BYTES ? 'as-is' : 'convert'
}

/** The drawn size: the longer side at most MAX_SIDE, never enlarged, rounded, at least 1. */
export function scaledSize(width: number, height: number, maxSide = MAX_SIDE): { width: number; height: number } {
  const scale = Math.min(1, maxSide / Math.max(width, height))
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) }
}

/** Files offered by dropping or pasting: only images. */
export function imageFiles<T extends { type: string; name?: string }>(files: Iterable<T>): T[] {
  return [...files].filter((f) => fileType(f).startsWith('image/'))
}

/** What the browser offers for decoding, drawing and encoding; replaced in tests. */
export interface ImageCodec {
  decode(file: Blob): Promise<{ width: number; height: number; source: unknown; close?: () => void }>
  /** Draws the source at the size over white and encodes it as JPEG; null when encoding failed. */
  encodeJpeg(source: unknown, width: number, height: number, quality: number): Promise<Blob | null>
  base64(blob: Blob): Promise<string>
}

export async function prepareImage(file: File, codec: ImageCodec = browserCodec): Promise<PreparedImage> {
  if (preparation(file) === 'as-is') return { data: await codec.base64(file), mimeType: fileType(file) }
  let decoded: Awaited<ReturnType<ImageCodec['decode']>>
  try {
    decoded = await codec.decode(file)
    if (!(decoded.width > 0 && decoded.height > 0)) throw new Error('empty image')
  } catch {
    throw new PrepareError(isHeif(file) ? MSG_HEIC_UNSUPPORTED : MSG_UNREADABLE)
  }
  try {
    const { width, height } = scaledSize(decoded.width, decoded.height)
    for (const quality of JPEG_QUALITIES) {
      let blob: Blob | null
      try {
        blob = await codec.encodeJpeg(decoded.source, width, height, quality)
      } catch {
        blob = null
      }
      if (!blob) throw new PrepareError(MSG_CONVERT_FAILED)
      if (blob.size <= MAX_IMAGE_BYTES) return { data: await codec.base64(blob), mimeType: 'image/jpeg' }
    }
    throw new PrepareError(MSG_TOO_LARGE)
  } finally {
    decoded.close?.()
  }
}

/** The message to show for a failed preparation. */
export function prepareMessage(e: unknown): string {
  return e instanceof PrepareError ? e.message : MSG_UNREADABLE
}

function blobToBase64(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader()
    reader.onerror = () => reject(reader.error ?? new Error('read failed'))
    reader.onload = () => {
      const url = String(reader.result ?? '')
      resolve(url.slice(url.indexOf(',') + 1))
    }
    reader.readAsDataURL(blob)
  })
}

function loadImageElement(file: Blob): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const url = URL.createObjectURL(file)
    const img = new Image()
    img.onload = () => {
      URL.revokeObjectURL(url)
      resolve(img)
    }
    img.onerror = () => {
      URL.revokeObjectURL(url)
      reject(new Error('decode failed'))
    }
    img.src = url
  })
}

export const browserCodec: ImageCodec = {
  async decode(file) {
    if (typeof createImageBitmap === 'function') {
      try {
        const bmp = await createImageBitmap(file)
        return { width: bmp.width, height: bmp.height, source: bmp, close: () => bmp.close() }
      } catch {
        // Some engines decode more through an image element (HEIC in Safari).
      }
    }
    const img = await loadImageElement(file)
    return { width: img.naturalWidth, height: img.naturalHeight, source: img }
  },
  encodeJpeg(source, width, height, quality) {
    const canvas = document.createElement('canvas')
    canvas.width = width
    canvas.height = height
    const ctx = canvas.getContext('2d')
    if (!ctx) return Promise.resolve(null)
    ctx.fillStyle = '#fff' // a canvas takes colour values, not style variables
    ctx.fillRect(0, 0, width, height)
    ctx.drawImage(source as CanvasImageSource, 0, 0, width, height)
    return new Promise((resolve) => canvas.toBlob((b) => resolve(b), 'image/jpeg', quality))
  },
  base64: blobToBase64,
}
