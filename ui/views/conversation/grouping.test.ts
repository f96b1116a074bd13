import { describe, expect, it } from "vitest";
import type { Message } from "../../core/conversations/message";
import type { User } from "../../core/user";
import { firstNewMessageId, groupRows, type DisplayRow, type MessageRowData } from "./grouping";

const user = (id: string): User => ({
  id,
  username: id,
  nickname: null,
  avatarUrl: null,
  deleted: false,
});

const start = Date.UTC(2026, 4, 1, 12, 0, 0);

// [id, author, seconds after the start]
const rowsOf = (spec: Array<[string, string, number]>): MessageRowData[] =>
  spec.map(([id, author, seconds]) => ({
    id,
    author: user(author),
    sentAt: new Date(start + seconds * 1000).toISOString(),
    text: id,
  }));

// A compact picture of the display rows: "a" a first row, "+a" a follow-up, "*" before a row
// that carries the "New" divider, "[hidden 3/2]" a folded group of 3 messages by 2 people.
const picture = (rows: DisplayRow[]) =>
  rows.map((row) =>
    row.kind === "message"
      ? `${row.isNew ? "*" : ""}${row.followUp ? "+" : ""}${row.row.id}`
      : `${row.isNew ? "*" : ""}[${row.shown ? "shown" : "hidden"} ${row.ids.length}/${row.authors}]`,
  );

describe("grouping", () => {
  it.each<{
    name: string;
    rows: Array<[string, string, number]>;
    blocked?: string[];
    shown?: string[];
    firstNew?: string;
    expected: string[];
  }>([
    {
      name: "4:59 apart follows up, 5:00 apart starts a run",
      rows: [
        ["a", "ana", 0],
        ["b", "ana", 299],
        ["c", "ana", 599],
      ],
      expected: ["a", "+b", "c"],
    },
    {
      name: "another author starts a run",
      rows: [
        ["a", "ana", 0],
        ["b", "bo", 1],
        ["c", "ana", 2],
      ],
      expected: ["a", "b", "c"],
    },
    {
      name: "the first new message starts a run",
      rows: [
        ["a", "ana", 0],
        ["b", "ana", 1],
      ],
      firstNew: "b",
      expected: ["a", "*b"],
    },
    {
      name: "three from two blocked people fold into one row",
      rows: [
        ["a", "ana", 0],
        ["b", "x", 1],
        ["c", "y", 2],
        ["d", "x", 3],
        ["e", "ana", 4],
      ],
      blocked: ["x", "y"],
      expected: ["a", "[hidden 3/2]", "e"],
    },
    {
      name: "no follow-up across a folded group",
      rows: [
        ["a", "ana", 0],
        ["b", "x", 1],
        ["c", "ana", 2],
      ],
      blocked: ["x"],
      expected: ["a", "[hidden 1/1]", "c"],
    },
    {
      name: "shown messages follow their group",
      rows: [
        ["b", "x", 1],
        ["c", "x", 2],
        ["d", "y", 3],
      ],
      blocked: ["x", "y"],
      shown: ["b", "c", "d"],
      expected: ["[shown 3/2]", "b", "+c", "d"],
    },
    {
      name: "a change of shown state splits the group",
      rows: [
        ["b", "x", 1],
        ["c", "x", 2],
        ["d", "x", 3],
      ],
      blocked: ["x"],
      shown: ["b", "c"],
      expected: ["[shown 2/1]", "b", "+c", "[hidden 1/1]"],
    },
    {
      name: "a blocked first new message starts its own folded row",
      rows: [
        ["a", "x", 0],
        ["b", "x", 1],
        ["c", "x", 2],
      ],
      blocked: ["x"],
      firstNew: "b",
      expected: ["[hidden 1/1]", "*[hidden 2/1]"],
    },
    {
      name: "a shown first new message never carries the divider itself",
      rows: [["a", "x", 0]],
      blocked: ["x"],
      shown: ["a"],
      firstNew: "a",
      expected: ["*[shown 1/1]", "a"],
    },
  ])("$name", ({ rows, blocked = [], shown = [], firstNew, expected }) => {
    const display = groupRows({
      rows: rowsOf(rows),
      blockedIds: new Set(blocked),
      shownIds: new Set(shown),
      firstNewId: firstNew ?? null,
    });
    expect(picture(display)).toEqual(expected);
  });
});

describe("first new message", () => {
  const message = (seq: number, author: string): Message => ({
    id: `m${seq}`,
    seq,
    author: user(author),
    text: "",
    sentAt: new Date(start + seq * 1000).toISOString(),
  });
  const log = [message(1, "bo"), message(2, "me"), message(3, "me"), message(4, "bo")];

  it.each<[string, number | null, string | null]>([
    ["nothing unread", null, null],
    ["someone else's message right after the read position", 0, "m1"],
    ["the user's own messages never", 1, "m4"],
    ["read up to the end", 4, null],
  ])("%s", (_, readSeq, expected) => {
    expect(firstNewMessageId(log, readSeq, "me")).toBe(expected);
  });
});
