import type { Message } from "../../core/conversations/message";
import type { User } from "../../core/user";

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

const continues = (previous: MessageRowData | null, row: MessageRowData) =>
  previous !== null &&
  previous.author.id === row.author.id &&
  Date.parse(row.sentAt) - Date.parse(previous.sentAt) < runGapMs;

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
