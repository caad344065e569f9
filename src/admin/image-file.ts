// Logo and avatar files: PNG or JPEG of at most 2 MiB, refused before any request; read into a data address.
export const MAX_IMAGE_BYTES = 2 * 1024 * 1024

export function imageFileError(file: Pick<File, 'type' | 'size'>): string | null {
  const ok = (file.type === 'image/png' || file.type === 'image/jpeg') && file.size <= MAX_IMAGE_BYTES
  return ok ? null : '请选择2MiB以内的PNG或JPEG图片'
}

export function readDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader()
    reader.onload = () => (typeof reader.result === 'string' ? resolve(reader.result) : reject(new Error('unreadable')))
    reader.onerror = () => reject(reader.error ?? new Error('unreadable'))
    reader.readAsDataURL(file)
  })
}
