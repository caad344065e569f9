// The rules of an attribute that holds pictures: a list of screenshot ids, at most nine.
export const MAX_ATTRIBUTE_IMAGES = 9
export const ATTRIBUTE_IMAGE_ACCEPT = 'image/png,image/jpeg,image/webp'

/** The ids an attribute value holds; anything else holds none. */
export function imageIds(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string' && v !== '') : []
}

/** The files that still fit beside the pictures already held, in their order, and how many do not. */
export function takeable<T>(files: readonly T[], held: number): { take: T[]; dropped: number } {
  const room = Math.max(0, MAX_ATTRIBUTE_IMAGES - held)
  return { take: files.slice(0, room), dropped: Math.max(0, files.length - room) }
}
