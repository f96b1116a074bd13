import { describe, expect, it } from "vitest";
import type { User } from "../../core/user";
import { createChunker, type Chunk } from "./chunks";
import { keepUnchanged, type DisplayRow, type MessageRowData } from "./grouping";

const author: User = { id: "u", username: "u", nickname: null, avatarUrl: null, deleted: false };
const rows = new Map<number, DisplayRow>();
// One row object per message, as the view keeps them while they are unchanged.
const message = (seq: number): DisplayRow => {
  let display = rows.get(seq);
  if (!display) {
    const row: MessageRowData = {
      id: `m${seq}`,
      author,
      sentAt: new Date(seq * 60_000).toISOString(),
      text: `${seq}`,
    };
    display = { kind: "message", row, followUp: false, isNew: false };
    rows.set(seq, display);
  }
  return display;
};
const range = (from: number, to: number) =>
  Array.from({ length: to - from + 1 }, (_, index) => message(from + index));
// Each chunk as "first-last" of its messages.
const picture = (chunks: Chunk[]) =>
  chunks.map((chunk) => {
    const ids = chunk.rows.map((row) => (row.kind === "message" ? row.row.text : "folded"));
    return ids.length === 1 ? ids[0] : `${ids[0]}-${ids.at(-1)}`;
  });

describe("chunks", () => {
  it.each<{ name: string; steps: DisplayRow[][]; chunks: string[]; kept: number }>([
    {
      name: "a first page: full chunks from the end, the small edge chunk last of the new ones",
      steps: [range(1, 30)],
      chunks: ["1", "2-26", "27-30"],
      kept: 0,
    },
    {
      name: "new messages fill the newest chunk, then start the next",
      steps: [range(1, 4), range(1, 26), range(1, 30)],
      chunks: ["1-25", "26-30"],
      kept: 1,
    },
    {
      name: "an older page forms chunks of its own above the known ones",
      steps: [range(51, 60), range(1, 60)],
      chunks: ["1-21", "22-46", "47-50", "51-56", "57-60"],
      kept: 2,
    },
    {
      name: "trimming the oldest messages shrinks only the first chunk",
      steps: [range(1, 4), range(1, 40), range(10, 41)],
      chunks: ["10-25", "26-41"],
      kept: 0,
    },
    {
      name: "a message shown between known ones joins the chunk of the row before it",
      steps: [range(1, 4), range(1, 30), [...range(1, 10), message(100), ...range(11, 30)]],
      chunks: ["1-25", "26-30"],
      kept: 1,
    },
  ])("$name", ({ steps, chunks, kept }) => {
    const chunker = createChunker(25, 4);
    let before: Chunk[] = [];
    let after: Chunk[] = [];
    for (const rows of steps) {
      before = after;
      after = chunker(rows);
    }
    expect(picture(after)).toEqual(chunks);
    // Chunks whose rows did not change stay the same objects, under the same keys.
    expect(after.filter((chunk) => before.includes(chunk))).toHaveLength(kept);
    expect(new Set(after.map((chunk) => chunk.key)).size).toBe(after.length);
  });
});

describe("keepUnchanged", () => {
  const group = (ids: string[], shown: boolean): DisplayRow => ({
    kind: "blocked",
    ids,
    authors: 1,
    shown,
    isNew: false,
  });

  it.each<{ name: string; before: DisplayRow; after: DisplayRow; same: boolean }>([
    { name: "an equal message row", before: message(1), after: { ...message(1) }, same: true },
    {
      name: "a message row that became a follow-up",
      before: message(1),
      after: { ...message(1), followUp: true } as DisplayRow,
      same: false,
    },
    {
      name: "a message row that now carries the divider",
      before: message(1),
      after: { ...message(1), isNew: true } as DisplayRow,
      same: false,
    },
    {
      name: "an equal folded group",
      before: group(["a", "b"], false),
      after: group(["a", "b"], false),
      same: true,
    },
    {
      name: "a folded group that grew",
      before: group(["a", "b"], false),
      after: group(["a", "b", "c"], false),
      same: false,
    },
    {
      name: "a folded group that was opened",
      before: group(["a"], false),
      after: group(["a"], true),
      same: false,
    },
  ])("$name", ({ before, after, same }) => {
    const [kept] = keepUnchanged([before], [after]);
    expect(kept === before).toBe(same);
    expect(kept).toEqual(after);
  });
});
