import type { Chunk } from "./chunks";

// Chunks of rows skip their layout and paint while off screen (content-visibility) and then
// stand in with the height measured here. A chunk is measured when it is new and again when its
// rows or the list's width changed: at once when it is in or near the visible area, else while
// the page is idle. A chunk never measured is not drawn at all (its style says so), so the
// platform never lays it out on its own and never moves what the user sees. The live chunk, the
// newest, where messages arrive, is always drawn and so needs no measuring until it stops being
// the newest.

interface Measured {
  chunk: Chunk | null;
  width: number;
}

export interface ChunkSizes {
  // Marks the chunks whose content or width changed since they were measured.
  update(items: HTMLCollection, chunks: readonly Chunk[], width: number): void;
  // Marks every chunk (the font changed, or whatever else may change their height).
  forgetAll(items: HTMLCollection): void;
  // The chunks to measure before the paint: those not measured yet in the visible area, and those
  // measured before but changed since within `margin` px of it (the platform may draw them).
  dueNow(scroller: HTMLElement, items: HTMLCollection, margin: number): HTMLElement[];
  // The chunk not measured yet nearest to the one at `around`, if any.
  nextDue(items: HTMLCollection, around: number): HTMLElement | null;
  measure(elements: readonly HTMLElement[]): void;
}

const sizedMark = "data-sized";
const liveMark = "data-live";

// The index of the first item whose bottom lies below `line` (items lie in order, top to bottom).
export function firstBelow(items: HTMLCollection, line: number): number {
  let low = 0;
  let high = items.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (items[mid]!.getBoundingClientRect().bottom > line) high = mid;
    else low = mid + 1;
  }
  return low;
}

// The height of a chunk's rows as laid out. Asked of its last row, which the browser lays out
// for the question even while the chunk itself is skipped.
function contentHeight(chunk: HTMLElement): number {
  const last = chunk.lastElementChild;
  return last ? last.getBoundingClientRect().bottom - chunk.getBoundingClientRect().top : 0;
}

export function createChunkSizes(): ChunkSizes {
  const measured = new WeakMap<Element, Measured>();
  let chunkOf = new WeakMap<Element, Chunk>();
  let width = 0;
  let live: Element | null = null;
  // The chunk that was the live one until this change: not drawn any more, it needs its height.
  let wasLive: HTMLElement | null = null;
  const isDue = (item: Element) => !measured.has(item) && !item.hasAttribute(liveMark);

  return {
    update(items, chunks, nextWidth) {
      width = nextWidth;
      chunkOf = new WeakMap();
      const last = items[items.length - 1] ?? null;
      const nowLive = last?.hasAttribute(liveMark) ? last : null;
      if (live && live !== nowLive && live.isConnected) wasLive = live as HTMLElement;
      live = nowLive;
      for (let index = 0; index < items.length; index++) {
        const item = items[index]!;
        const chunk = chunks[index]!;
        chunkOf.set(item, chunk);
        const known = measured.get(item);
        if (known && (known.chunk !== chunk || known.width !== width)) measured.delete(item);
      }
    },

    forgetAll(items) {
      for (const item of items) measured.delete(item);
    },

    dueNow(scroller, items, margin) {
      const { top } = scroller.getBoundingClientRect();
      const bottom = top + scroller.clientHeight;
      const due: HTMLElement[] = [];
      if (wasLive && isDue(wasLive)) due.push(wasLive);
      wasLive = null;
      // Only the chunks not measured are looked at: most of the time that is one, far away.
      for (const item of items) {
        if (!isDue(item) || due.includes(item as HTMLElement)) continue;
        const rect = item.getBoundingClientRect();
        if (rect.bottom <= top - margin || rect.top >= bottom + margin) continue;
        const visible = rect.bottom > top && rect.top < bottom;
        if (visible || item.hasAttribute(sizedMark)) due.push(item as HTMLElement);
      }
      return due;
    },

    nextDue(items, around) {
      for (let distance = 0; distance < items.length; distance++) {
        for (const index of [around - distance, around + distance]) {
          const item = items[index] as HTMLElement | undefined;
          if (item && isDue(item)) return item;
        }
      }
      return null;
    },

    measure(elements) {
      const heights = elements.map(contentHeight);
      elements.forEach((item, index) => {
        item.style.setProperty("contain-intrinsic-block-size", `${heights[index]}px`);
        if (!item.hasAttribute(sizedMark)) item.setAttribute(sizedMark, "");
        measured.set(item, { chunk: chunkOf.get(item) ?? null, width });
      });
    },
  };
}
