import type { Message } from "../../core/conversations/message";
import type { User } from "../../core/user";
import { createOrderedLookup } from "./orderedLookup";

// A message as the list draws it: a stored message, or one of the user's sends still on its way.
export interface MessageRowData {
  id: string;
  author: User;
  sentAt: string;
  text: string;
  invite?: unknown;
  pending?: { nonce: string; failed: boolean; note: string | null };
}

export interface MessageDisplayRow {
  kind: "message";
  row: MessageRowData;
  followUp: boolean;
  isNew: boolean;
}

export interface BlockedDisplayRow {
  kind: "blocked";
  ids: string[];
  authors: number;
  shown: boolean;
  isNew: boolean;
}

export type DisplayRow = MessageDisplayRow | BlockedDisplayRow;

export const runGapMs = 5 * 60 * 1000;

// The first message of someone else above the read position the view started with.
export function firstNewMessageId(
  messages: readonly Message[],
  keptReadSeq: number | null,
  signedInUserId: string | null,
): string | null {
  if (keptReadSeq === null) return null;
  return (
    messages.find((message) => message.seq > keptReadSeq && message.author.id !== signedInUserId)
      ?.id ?? null
  );
}

export interface GroupingInput {
  rows: readonly MessageRowData[];
  blockedIds: ReadonlySet<string>;
  shownIds: ReadonlySet<string>;
  firstNewId: string | null;
}

// Parsed once per row: the list groups all its rows again on every change.
const sentTimes = new WeakMap<MessageRowData, number>();
function sentTime(row: MessageRowData): number {
  let time = sentTimes.get(row);
  if (time === undefined) {
    time = Date.parse(row.sentAt);
    sentTimes.set(row, time);
  }
  return time;
}

const continues = (previous: MessageRowData | null, row: MessageRowData) =>
  previous !== null &&
  previous.author.id === row.author.id &&
  sentTime(row) - sentTime(previous) < runGapMs;

// Runs of one author, and the messages of blocked people folded into groups. A group never joins
// across a shown/hidden change or the first new message, and nothing follows up across a group.
export function groupRows({ rows, blockedIds, shownIds, firstNewId }: GroupingInput): DisplayRow[] {
  const display: DisplayRow[] = [];
  let previous: MessageRowData | null = null;
  let group: { row: BlockedDisplayRow; authors: Set<string> } | null = null;
  for (const row of rows) {
    const isNew = row.id === firstNewId;
    if (!blockedIds.has(row.author.id)) {
      display.push({ kind: "message", row, followUp: !isNew && continues(previous, row), isNew });
      previous = row;
      group = null;
      continue;
    }
    const shown = shownIds.has(row.id);
    if (group === null || group.row.shown !== shown || isNew) {
      group = { row: { kind: "blocked", ids: [], authors: 0, shown, isNew }, authors: new Set() };
      display.push(group.row);
      previous = null;
    }
    group.row.ids.push(row.id);
    group.authors.add(row.author.id);
    group.row.authors = group.authors.size;
    if (shown) {
      display.push({ kind: "message", row, followUp: continues(previous, row), isNew: false });
      previous = row;
    }
  }
  return display;
}

// Names a display row across changes: a message by its row (built once per message), a folded
// group by its first message.
export const rowKey = (row: DisplayRow): MessageRowData | string =>
  row.kind === "message" ? row.row : `folded ${row.ids[0]}`;

function sameRow(a: DisplayRow, b: DisplayRow): boolean {
  if (a.kind === "message")
    return (
      b.kind === "message" && a.row === b.row && a.followUp === b.followUp && a.isNew === b.isNew
    );
  return (
    b.kind === "blocked" &&
    a.shown === b.shown &&
    a.isNew === b.isNew &&
    a.authors === b.authors &&
    a.ids.length === b.ids.length &&
    a.ids.every((id, index) => id === b.ids[index])
  );
}

// The rows of `next`, where each one equal to a row of `previous` is that same object: the list
// knows an unchanged row by its identity.
export function keepUnchanged(
  previous: readonly DisplayRow[],
  next: readonly DisplayRow[],
): DisplayRow[] {
  const find = createOrderedLookup(previous.map(rowKey));
  return next.map((row) => {
    const kept = previous[find(rowKey(row))];
    return kept && sameRow(kept, row) ? kept : row;
  });
}
