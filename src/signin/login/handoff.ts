// A sign-in name handed to the next opening of the sign-in screen (after a registration whose
// automatic sign-in failed), so the user signs in instead of registering again.

let pending: string | null = null

export function handOffUsername(username: string): void {
  pending = username
}

export function takeHandedOffUsername(): string | null {
  const name = pending
  pending = null
  return name
}
