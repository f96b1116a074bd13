// The token of a mailed link rides in the fragment, so it never reaches a server log.
const tokenForm = /^#?([A-Za-z0-9_-]{43})$/;

export function readLinkToken(hash: string): string | null {
  return tokenForm.exec(hash)?.[1] ?? null;
}
