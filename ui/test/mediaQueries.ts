// jsdom has no media queries: each query of the page answers what `matches` says, and never
// changes.
export function fixMediaQueries(matches: (query: string) => boolean): void {
  window.matchMedia = ((query: string) => ({
    matches: matches(query),
    media: query,
    addEventListener() {},
    removeEventListener() {},
  })) as unknown as typeof window.matchMedia;
}
