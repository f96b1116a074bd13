// Where each entry of a changed list stood in the list before the change. A list of messages
// mostly keeps its order (new ones join at the end, the oldest leave at the start), so a look-up
// first tries the place after the entry found last; a map of every entry is built only once the
// order broke. Entries are unique within a list.
export function createOrderedLookup<K>(before: readonly K[]): (key: K) => number {
  let next = 0;
  // Entries before this one were skipped by the first look-up and not visited since.
  let skipped = -1;
  let index: Map<K, number> | null = null;
  return (key) => {
    if (next < before.length && before[next] === key) return next++;
    if (index === null) {
      if (skipped === -1) {
        const at = before.indexOf(key);
        skipped = at === -1 ? 0 : at;
        next = at + 1;
        return at;
      }
      // Every entry from the skipped ones on was found in order: the key can only be one of those.
      if (next === before.length) return skipped === 0 ? -1 : before.lastIndexOf(key, skipped - 1);
      index = new Map(before.map((entry, at) => [entry, at]));
    }
    const at = index.get(key) ?? -1;
    if (at !== -1) next = at + 1;
    return at;
  };
}
