import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import type {
  Conversation,
  ConversationState,
  PendingSend,
} from "../../core/conversations/conversation";
import type { Message } from "../../core/conversations/message";
import type { User } from "../../core/user";
import { Composer } from "./Composer";
import {
  firstNewMessageId,
  groupRows,
  keepUnchanged,
  type DisplayRow,
  type MessageRowData,
} from "./grouping";
import { useLeavingRows } from "./leavingRows";
import { MessageList } from "./MessageList";
import { createOrderedLookup } from "./orderedLookup";
import { sendFailureText } from "./sendFailure";
import "./conversation.css";

export type ConversationLog = Pick<
  Conversation,
  "load" | "loadOlder" | "loadNewer" | "setFollowing" | "send" | "retry" | "discard"
>;

// Marks the conversation read; rooms and direct chats each bring their own.
export interface ConversationReader {
  markRead(seq: number): void;
  setReading(reading: boolean): void;
}

export interface ConversationTexts {
  label: string;
  startText: string;
  composerLabel: string;
  goneText: string;
  // When set, nobody can write here; empty means the general text.
  closedText?: string | null;
}

export interface ConversationViewProps {
  state: ConversationState;
  log: ConversationLog;
  // Read up to this position; null when nothing is unread.
  readPosition: number | null;
  reader: ConversationReader;
  texts: ConversationTexts;
  signedInUser: User | null;
  // Channel admins get a mark beside their name (rooms only).
  adminIds?: ReadonlySet<string>;
  // Messages of these people are folded away.
  blockedIds?: ReadonlySet<string>;
}

const noIds: ReadonlySet<string> = new Set();

function subscribeVisibility(listener: () => void) {
  document.addEventListener("visibilitychange", listener);
  return () => document.removeEventListener("visibilitychange", listener);
}
const documentVisible = () => document.visibilityState === "visible";

function startLine(
  state: ConversationState,
  startText: string,
  hasOlder: boolean,
  loadingOlder: boolean,
) {
  if (state.status === "loading") return "Loading messages…";
  if (state.status === "failed") return "Quib could not load the messages. Check your connection.";
  if (hasOlder) return loadingOlder ? "Loading older messages…" : "";
  return startText;
}

// Rows are built once per message object, so unchanged messages keep their row and are not drawn
// again.
function useRowBuilder(goneText: string, signedInUser: User | null) {
  const stored = useRef(new WeakMap<Message, MessageRowData>());
  const pendingRows = useRef(new WeakMap<PendingSend, MessageRowData>());
  // The messages last built and their rows: a change keeps most of them, in order.
  const last = useRef<{ messages: readonly Message[]; rows: MessageRowData[] }>({
    messages: [],
    rows: [],
  });
  return useCallback(
    (state: ConversationState): MessageRowData[] => {
      const before = last.current;
      const find = createOrderedLookup(before.messages);
      const built = state.messages.map((message) => {
        let row = before.rows[find(message)] ?? stored.current.get(message);
        if (!row) {
          row = {
            id: message.id,
            author: message.author,
            sentAt: message.sentAt,
            text: message.text,
            ...(message.invite === undefined ? {} : { invite: message.invite }),
          };
          stored.current.set(message, row);
        }
        return row;
      });
      last.current = { messages: state.messages, rows: built };
      if (!signedInUser || state.pending.length === 0) return built;
      const rows = [...built];
      for (const send of state.pending) {
        let row = pendingRows.current.get(send);
        if (!row || row.author !== signedInUser) {
          row = {
            id: send.nonce,
            author: signedInUser,
            sentAt: send.sentAt,
            text: send.text,
            pending: {
              nonce: send.nonce,
              failed: send.failed,
              note: send.failed ? sendFailureText(send.error, goneText) : null,
            },
          };
          pendingRows.current.set(send, row);
        }
        rows.push(row);
      }
      return rows;
    },
    [goneText, signedInUser],
  );
}

// Display rows that did not change stay the same objects from one grouping to the next.
function createRowKeeper() {
  let previous: readonly DisplayRow[] = [];
  return (next: readonly DisplayRow[]) => (previous = keepUnchanged(previous, next));
}

// One message log with its composer: the same view for text rooms and direct chats.
export function ConversationView({
  state,
  log,
  readPosition,
  reader,
  texts,
  signedInUser,
  adminIds = noIds,
  blockedIds = noIds,
}: ConversationViewProps) {
  const [keptReadSeq] = useState(readPosition);
  const [atEnd, setAtEnd] = useState(true);
  const [sendCount, setSendCount] = useState(0);
  const [shownIds, setShownIds] = useState<ReadonlySet<string>>(noIds);
  const visible = useSyncExternalStore(subscribeVisibility, documentVisible);
  const buildRows = useRowBuilder(texts.goneText, signedInUser);
  const signedInUserId = signedInUser?.id ?? null;

  const firstNewId = useMemo(
    () => firstNewMessageId(state.messages, keptReadSeq, signedInUserId),
    [state.messages, keptReadSeq, signedInUserId],
  );
  const built = useMemo(() => buildRows(state), [buildRows, state]);
  const rows = useLeavingRows(state.messages, built, atEnd);
  const [keepRows] = useState(createRowKeeper);
  const displayRows = useMemo(
    () => keepRows(groupRows({ rows, blockedIds, shownIds, firstNewId })),
    [keepRows, rows, blockedIds, shownIds, firstNewId],
  );

  useEffect(() => log.setFollowing(atEnd), [log, atEnd]);

  const reading = atEnd && visible && state.status === "ready" && !state.hasNewer;
  useEffect(() => {
    if (!reading) return;
    reader.setReading(true);
    return () => reader.setReading(false);
  }, [reader, reading]);

  const last = state.messages.at(-1);
  useEffect(() => {
    if (!reading || !last) return;
    const behind = readPosition === null ? blockedIds.has(last.author.id) : readPosition < last.seq;
    if (behind) reader.markRead(last.seq);
  }, [reader, reading, last, readPosition, blockedIds]);

  const onToggleFolded = useCallback((ids: readonly string[], show: boolean) => {
    setShownIds((current) => {
      const next = new Set(current);
      for (const id of ids) {
        if (show) next.add(id);
        else next.delete(id);
      }
      return next;
    });
  }, []);
  const onRetry = useCallback((nonce: string) => log.retry(nonce), [log]);
  const onDiscard = useCallback((nonce: string) => log.discard(nonce), [log]);
  const onSend = useCallback(
    (text: string) => {
      setSendCount((count) => count + 1);
      log.send(text);
    },
    [log],
  );

  const firstFailed = state.pending.find((send) => send.failed);
  const hasOlder = state.status === "ready" && state.hasOlder;
  return (
    <div className="conv-view">
      <MessageList
        rows={displayRows}
        label={texts.label}
        startLine={startLine(state, texts.startText, hasOlder, state.loadingOlder)}
        hasOlder={hasOlder}
        hasNewer={state.hasNewer}
        loadingOlder={state.loadingOlder}
        firstNewId={firstNewId}
        sendCount={sendCount}
        adminIds={adminIds}
        onAtEndChange={setAtEnd}
        onLoadOlder={() => void log.loadOlder()}
        onLoadNewer={() => void log.loadNewer()}
        onLoadNewest={() => void log.load()}
        onRetry={onRetry}
        onDiscard={onDiscard}
        onToggleFolded={onToggleFolded}
      />
      <Composer
        label={texts.composerLabel}
        closedText={texts.closedText ?? null}
        failedText={firstFailed ? sendFailureText(firstFailed.error, texts.goneText) : null}
        onSend={onSend}
      />
    </div>
  );
}
