import { describe, expect, it } from 'vitest'
import {
  MAX_IMAGE_BYTES,
  MSG_CONVERT_FAILED,
  MSG_HEIC_UNSUPPORTED,
  MSG_TOO_LARGE,
  MSG_UNREADABLE,
  imageFiles,
  preparation,
  prepareImage,
  prepareMessage,
  scaledSize,
  type ImageCodec,
} from './prepare'

const MiB = 1024 * 1024

describe('which files go as they are', () => {
  it.each([
    ['image/png', 1000, 'as-is'],
    ['image/jpeg', MAX_IMAGE_BYTES, 'as-is'],
    ['image/webp', 10, 'as-is'],
    ['image/png', 6 * MiB, 'convert'],
    ['image/jpeg', MAX_IMAGE_BYTES + 1, 'convert'],
    ['image/heic', 100, 'convert'],
    ['image/heif', 100, 'convert'],
    ['image/gif', 100, 'convert'],
    ['image/bmp', 100, 'convert'],
  ])('%s of %i bytes: %s', (type, size, want) => {
    expect(preparation({ type, size })).toBe(want)
  })

  it('takes HEIC by its extension when the system names no type', () => {
    expect(preparation({ type: '', size: 100, name: 'IMG_0001.HEIC' })).toBe('convert')
  })
})

describe('scaling', () => {
  it.each([
    [5472, 3648, 2560, 1707], // a 20-megapixel photo
    [3648, 5472, 1707, 2560],
    [2560, 100, 2560, 100],
    [800, 600, 800, 600], // never enlarged
    [10000, 1, 2560, 1], // never below one pixel
  ])('%i×%i → %i×%i', (w, h, ew, eh) => {
    expect(scaledSize(w, h)).toEqual({ width: ew, height: eh })
  })
})

it('keeps only images among dropped or pasted files', () => {
  const files = [
    { type: 'image/png', name: 'a.png' },
    { type: 'text/plain', name: 'b.txt' },
    { type: '', name: 'c.heic' },
    { type: 'application/pdf', name: 'd.pdf' },
  ]
  expect(imageFiles(files).map((f) => f.name)).toEqual(['a.png', 'c.heic'])
})

/** A codec that records what it was asked and yields JPEGs of the sizes given per quality. */
function fakeCodec(opts: { width?: number; height?: number; sizes?: Record<number, number | null>; decodeFails?: boolean }) {
  const calls: { width: number; height: number; quality: number }[] = []
  const codec: ImageCodec = {
    async decode() {
      if (opts.decodeFails) throw new Error('cannot decode')
      return { width: opts.width ?? 100, height: opts.height ?? 100, source: 'bitmap' }
    },
    async encodeJpeg(_s, width, height, quality) {
      calls.push({ width, height, quality })
      const size = opts.sizes && quality in opts.sizes ? opts.sizes[quality] : 1000
      if (size === undefined) throw new Error('no size')
      return size === null ? null : new Blob([new Uint8Array(size)], { type: 'image/jpeg' })
    },
    async base64(blob) {
      return `b64:${blob.type}:${blob.size}`
    },
  }
  return { codec, calls }
}

const file = (type: string, size: number, name = 'x') => new File([new Uint8Array(size)], name, { type })

describe('preparing', () => {
  it('sends a small PNG unchanged', async () => {
    const { codec, calls } = fakeCodec({})
    await expect(prepareImage(file('image/png', 2000), codec)).resolves.toEqual({ data: 'b64:image/png:2000', mimeType: 'image/png' })
    expect(calls).toEqual([])
  })

  it('re-encodes a 6 MB PNG as JPEG at 0.88, scaled', async () => {
    const { codec, calls } = fakeCodec({ width: 5472, height: 3648 })
    const out = await prepareImage(file('image/png', 6 * MiB), codec)
    expect(out.mimeType).toBe('image/jpeg')
    expect(calls).toEqual([{ width: 2560, height: 1707, quality: 0.88 }])
  })

  it('tries 0.7 when 0.88 is still over 5 MiB, then refuses', async () => {
    const second = fakeCodec({ sizes: { 0.88: MAX_IMAGE_BYTES + 1, 0.7: 4 * MiB } })
    await expect(prepareImage(file('image/png', 6 * MiB), second.codec)).resolves.toEqual({
      data: `b64:image/jpeg:${4 * MiB}`,
      mimeType: 'image/jpeg',
    })
    expect(second.calls.map((c) => c.quality)).toEqual([0.88, 0.7])

    const neither = fakeCodec({ sizes: { 0.88: MAX_IMAGE_BYTES + 1, 0.7: MAX_IMAGE_BYTES + 1 } })
    await expect(prepareImage(file('image/png', 6 * MiB), neither.codec)).rejects.toThrow(MSG_TOO_LARGE)
  })

  it('always converts HEIC, and names HEIC when this browser cannot read it', async () => {
    const ok = fakeCodec({ width: 4032, height: 3024 })
    await expect(prepareImage(file('image/heic', 1000, 'IMG.HEIC'), ok.codec)).resolves.toMatchObject({ mimeType: 'image/jpeg' })
    expect(ok.calls[0]).toEqual({ width: 2560, height: 1920, quality: 0.88 })

    const no = fakeCodec({ decodeFails: true })
    await expect(prepareImage(file('', 1000, 'IMG.heif'), no.codec)).rejects.toThrow(MSG_HEIC_UNSUPPORTED)
  })

  it.each([
    ['an undecodable GIF', { decodeFails: true }, MSG_UNREADABLE],
    ['a failed encoding', { sizes: { 0.88: null } }, MSG_CONVERT_FAILED],
  ])('refuses %s', async (_what, opts, message) => {
    const { codec } = fakeCodec(opts as Parameters<typeof fakeCodec>[0])
    const err = await prepareImage(file('image/gif', 100), codec).catch((e: unknown) => e)
    expect(prepareMessage(err)).toBe(message)
  })

  it('reports anything unexpected as unreadable', () => {
    expect(prepareMessage(new TypeError('boom'))).toBe(MSG_UNREADABLE)
  })
})
