// Copying a screenshot: the clipboard takes images as PNG only, so others are drawn and converted.
export const MSG_NO_IMAGE_CLIPBOARD = '当前地址不支持复制图片，请用 localhost 或 HTTPS 打开'
export const MSG_COPIED = '图片已复制，可直接粘贴'
export const MSG_COPY_FAILED = '复制失败'

async function toPng(src: string): Promise<Blob> {
  const blob = await (await fetch(src)).blob()
  if (blob.type === 'image/png') return blob
  const bmp = await createImageBitmap(blob)
  try {
    const canvas = document.createElement('canvas')
    canvas.width = bmp.width
    canvas.height = bmp.height
    canvas.getContext('2d')!.drawImage(bmp, 0, 0)
    const png = await new Promise<Blob | null>((r) => canvas.toBlob(r, 'image/png'))
    if (!png) throw new Error(MSG_COPY_FAILED)
    return png
  } finally {
    bmp.close()
  }
}

export async function copyImage(src: string): Promise<void> {
  if (typeof ClipboardItem === 'undefined' || !navigator.clipboard?.write) throw new Error(MSG_NO_IMAGE_CLIPBOARD)
  // The item takes a promise so the copy stays inside the user's gesture in every engine.
  await navigator.clipboard.write([new ClipboardItem({ 'image/png': toPng(src) })])
}
