import { rowKey, type DisplayRow, type MessageRowData } from "./grouping";
import { createOrderedLookup } from "./orderedLookup";

// The list draws its rows in chunks of consecutive rows. A chunk keeps its rows across changes:
// rows that arrive above the first known row (an older page) form chunks of their own, rows that
// arrive after a known row join its chunk (a new message joins the last chunk until that is full),
// and a chunk whose rows are all unchanged stays the same object. So a change redraws and
// re-measures only the chunks it touched.

export interface Chunk {
  key: string;
  rows: readonly DisplayRow[];
}

export const chunkSize = 25;
// Rows that arrive above the known ones end in a chunk this small: it is the one that may show
// at once (the user waits at the top for the older page) and has to be drawn before the paint.
export const edgeChunkSize = 4;

export type Chunker = (rows: readonly DisplayRow[]) => Chunk[];

export function createChunker(size = chunkSize, edgeSize = edgeChunkSize): Chunker {
  let previous: Chunk[] = [];
  // The rows of `previous` in order, and the key of the chunk each one was in.
  let previousRows: Array<MessageRowData | string> = [];
  let previousKeys: string[] = [];
  let made = 0;
  const freshKey = () => `chunk-${made++}`;

  return (rows) => {
    const find = createOrderedLookup(previousRows);
    const rowKeys = rows.map(rowKey);
    const known = rowKeys.map((key) => previousKeys[find(key)]);

    // The chunk key of every row.
    const keys: string[] = new Array(rows.length);
    const firstKnown = known.findIndex((key) => key !== undefined);
    const leading = firstKnown === -1 ? rows.length : firstKnown;
    // New rows above everything known, cut from their end: a small chunk next to the known rows,
    // then full ones, the partial one the oldest.
    for (let end = leading, cut = edgeSize; end > 0; end -= cut, cut = size) {
      const key = freshKey();
      for (let index = Math.max(0, end - cut); index < end; index++) keys[index] = key;
    }
    let lastKnown = rows.length - 1;
    while (lastKnown >= 0 && known[lastKnown] === undefined) lastKnown--;
    const filled = new Map<string, number>();
    for (let index = leading; index < rows.length; index++) {
      let key = known[index];
      if (key === undefined) {
        // A new row joins the row before it; past the last known row, only while that chunk has room.
        key = keys[index - 1]!;
        if (index > lastKnown && (filled.get(key) ?? 0) >= size) key = freshKey();
      }
      keys[index] = key;
      filled.set(key, (filled.get(key) ?? 0) + 1);
    }

    const before = new Map(previous.map((chunk) => [chunk.key, chunk]));
    const chunks: Chunk[] = [];
    const emitted = new Set<string>();
    const chunkKeys: string[] = new Array(rows.length);
    for (let index = 0; index < rows.length;) {
      let end = index;
      while (end < rows.length && keys[end] === keys[index]) end++;
      // A key comes back only if rows were reordered; the later run is a chunk of its own.
      const key = emitted.has(keys[index]!) ? freshKey() : keys[index]!;
      emitted.add(key);
      chunkKeys.fill(key, index, end);
      const slice = rows.slice(index, end);
      const old = before.get(key);
      const same =
        old !== undefined &&
        old.rows.length === slice.length &&
        old.rows.every((row, at) => row === slice[at]);
      chunks.push(same ? old : { key, rows: slice });
      index = end;
    }
    previous = chunks;
    previousRows = rowKeys;
    previousKeys = chunkKeys;
    return chunks;
  };
}
