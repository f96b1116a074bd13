// The conversation view in a page of its own, as the browser tests and the benchmark drive it:
// a text room against the real service, or a log over a source held in the page.
import "../../../ui/kit/base.css";
import "./page.css";
import { useSyncExternalStore, type ReactNode } from "react";
import { flushSync } from "react-dom";
import { createRoot, type Root } from "react-dom/client";
import * as api from "../../../ui/core/api";
import * as channels from "../../../ui/core/channels/channels";
import * as conversation from "../../../ui/core/conversations/conversation";
import type { Message } from "../../../ui/core/conversations/message";
import * as roomConversations from "../../../ui/core/conversations/roomConversations";
import * as realtime from "../../../ui/core/realtime";
import * as session from "../../../ui/core/session";
import * as signedInModules from "../../../ui/core/signedInModules";
import * as unread from "../../../ui/core/unread";
import type { User } from "../../../ui/core/user";
import { startTheme } from "../../../ui/kit";
import {
  ConversationView,
  RoomConversationView,
  type RoomConversationViewProps,
} from "../../../ui/views/conversation";
import { RowRenderProbe } from "../../../ui/views/conversation/rowProbe";
import { registerConnected } from "../core-page/registerConnected";

startTheme();

let root: Root | null = null;
function show(node: ReactNode) {
  root?.unmount();
  root = createRoot(document.getElementById("root")!);
  flushSync(() => root!.render(node));
}

const author: User = { id: "u1", username: "ada", nickname: null, avatarUrl: null, deleted: false };
const me: User = { id: "me", username: "me", nickname: null, avatarUrl: null, deleted: false };
const message = (seq: number): Message => ({
  id: `m${seq}`,
  seq,
  author: seq % 3 === 0 ? me : author,
  text: `message number ${seq} with a few words in it, and https://quib.example/${seq} @ada`,
  sentAt: new Date(Date.UTC(2026, 0, 1) + seq * 400_000).toISOString(),
});

// A log over messages held here; every change is drawn at once (flushSync), so that the time of
// a change includes the render, the commit, the list's own anchoring and its layout.
function mountLog(from: number, to: number) {
  const log = Array.from({ length: to - from + 1 }, (_, index) => message(from + index));
  let drawn = 0;
  const countRow = () => void (drawn += 1);
  let changed: (() => void) | null = null;
  const listeners = new Set<() => void>();
  const held: Array<() => void> = [];
  const source: conversation.PageSource = {
    page: (query) =>
      new Promise((resolve) => {
        const answer = () => {
          if (query.before !== undefined) {
            const before = query.before;
            resolve(log.filter((entry) => entry.seq < before).slice(-query.limit));
          } else resolve(log.slice(-query.limit));
        };
        if (query.before === undefined) answer();
        else held.push(answer);
      }),
    send: async () => message(0),
  };
  const log$ = conversation.createConversation(source, () => {
    flushSync(() => listeners.forEach((listener) => listener()));
    changed?.();
  });
  const subscribe = (listener: () => void) => {
    listeners.add(listener);
    return () => listeners.delete(listener);
  };
  function Harness() {
    const state = useSyncExternalStore(subscribe, log$.state);
    return (
      <RowRenderProbe.Provider value={countRow}>
        <ConversationView
          state={state}
          log={log$}
          readPosition={null}
          reader={{ markRead: () => {}, setReading: () => {} }}
          texts={{
            label: "Messages in bench",
            startText: "This is the start of bench.",
            composerLabel: "Message bench",
            goneText: "Gone.",
          }}
          signedInUser={me}
        />
      </RowRenderProbe.Provider>
    );
  }
  show(<Harness />);
  const scroller = () => document.querySelector<HTMLElement>("[role=log]")!;
  const nextChange = () => new Promise<void>((resolve) => (changed = resolve));
  return {
    log: log$,
    async load() {
      const done = nextChange();
      void log$.load();
      await done;
    },
    // Milliseconds from a message reaching the log to the list laid out, and the rows drawn.
    append(seq: number) {
      const next = message(seq);
      log.push(next);
      drawn = 0;
      const start = performance.now();
      log$.receive(next);
      void scroller().scrollHeight;
      return { ms: performance.now() - start, drawn };
    },
    // Scrolls to the top, where the list asks for the older page, which this holds until told.
    async askForOlder() {
      scroller().scrollTop = 0;
      while (held.length === 0) await new Promise((resolve) => setTimeout(resolve, 5));
    },
    async answerOlder() {
      const done = nextChange();
      const start = performance.now();
      held.shift()!();
      await done;
      void scroller().scrollHeight;
      return performance.now() - start;
    },
    scroller,
  };
}

const page = {
  core: {
    api,
    channels,
    conversation,
    realtime,
    registerConnected,
    roomConversations,
    session,
    signedInModules,
    unread,
  },
  showRoom(props: RoomConversationViewProps) {
    show(<RoomConversationView {...props} />);
  },
  mountLog,
};
export type ConversationPage = typeof page;

declare global {
  interface Window {
    quibConversationPage: ConversationPage;
  }
}

window.quibConversationPage = page;
