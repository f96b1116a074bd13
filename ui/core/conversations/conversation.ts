import type { User } from "../user";
import type { Message } from "./message";

// One conversation's window of at most 200 consecutive messages, and the user's sends into it.
// It knows nothing of what the conversation belongs to: a page source carries the paths.

export interface PendingSend {
  nonce: string;
  text: string;
  sentAt: string;
  error: unknown;
  failed: boolean;
}

export interface ConversationState {
  status: "loading" | "ready" | "failed";
  messages: readonly Message[];
  hasOlder: boolean;
  hasNewer: boolean;
  loadingOlder: boolean;
  loadingNewer: boolean;
  pending: readonly PendingSend[];
}

export const initialConversationState: ConversationState = Object.freeze({
  status: "loading",
  messages: Object.freeze([]),
  hasOlder: false,
  hasNewer: false,
  loadingOlder: false,
  loadingNewer: false,
  pending: Object.freeze([]),
});

export interface PageQuery {
  before?: number;
  after?: number;
  limit: number;
}

export interface PageSource {
  page(query: PageQuery): Promise<Message[]>;
  send(text: string, nonce: string): Promise<Message>;
}

export interface Conversation {
  state(): ConversationState;
  load(): Promise<void>;
  catchUp(): Promise<void>;
  loadNewer(): Promise<void>;
  loadOlder(): Promise<void>;
  setFollowing(following: boolean): void;
  receive(message: Message): void;
  send(text: string): void;
  retry(nonce: string): void;
  discard(nonce: string): void;
  update(message: Message): void;
  updateAuthor(user: User): void;
  stop(): void;
}

export interface ConversationOptions {
  newNonce?: () => string;
  now?: () => Date;
}

export const pageSize = 50;
export const catchUpSize = 100;
export const windowSize = 200;

type RequestKind = "load" | "catchUp" | "newer";

const lastSeq = (messages: readonly Message[]) => messages.at(-1)?.seq ?? 0;

const sameUser = (a: User, b: User) =>
  a.id === b.id &&
  a.username === b.username &&
  a.nickname === b.nickname &&
  a.avatarUrl === b.avatarUrl &&
  a.deleted === b.deleted;

export function createConversation(
  source: PageSource,
  onChange: () => void,
  options: ConversationOptions = {},
): Conversation {
  const newNonce = options.newNonce ?? (() => crypto.randomUUID());
  const now = options.now ?? (() => new Date());

  let state = initialConversationState;
  let generation = 0;
  let running: Promise<void> | null = null;
  let queued: RequestKind | null = null;
  let buffered: Message[] = [];
  let following = true;

  // Only a real change replaces the state and notifies.
  const patch = (changes: Partial<ConversationState>) => {
    const keys = Object.keys(changes) as Array<keyof ConversationState>;
    if (keys.every((key) => Object.is(changes[key], state[key]))) return;
    state = { ...state, ...changes };
    onChange();
  };

  // The window after `messages` was appended, at most 200 long.
  const trimmed = (messages: Message[]): Partial<ConversationState> =>
    messages.length > windowSize
      ? { messages: messages.slice(-windowSize), hasOlder: true }
      : { messages };

  // Pages that do not continue the window exactly (it moved meanwhile) are not joined to it, so
  // that it never holds a hole or a duplicate.
  const continuation = (page: readonly Message[]) => {
    const last = lastSeq(state.messages);
    const fresh = page.filter((message) => message.seq > last);
    return fresh.length === 0 || fresh[0]?.seq === last + 1 ? fresh : null;
  };

  const append = (message: Message) => {
    if (state.status !== "ready" || state.hasNewer) return;
    const last = lastSeq(state.messages);
    if (message.seq <= last) return;
    if (message.seq > last + 1) {
      void request("catchUp");
      return;
    }
    if (!following && state.messages.length >= windowSize) {
      patch({ hasNewer: true });
      return;
    }
    patch(trimmed([...state.messages, message]));
  };

  const drain = () => {
    const arrived = buffered;
    buffered = [];
    for (const message of arrived) append(message);
  };

  const run = async (kind: RequestKind) => {
    const mine = generation;
    buffered = [];
    const snapshot = state;
    try {
      if (kind === "load" || snapshot.status !== "ready") {
        const page = await source.page({ limit: pageSize });
        if (generation !== mine) return;
        patch({
          status: "ready",
          messages: page,
          hasOlder: page.length === pageSize,
          hasNewer: false,
          loadingOlder: false,
          loadingNewer: false,
        });
      } else if (kind === "newer") {
        if (!snapshot.hasNewer || snapshot.messages.length === 0) return;
        patch({ loadingNewer: true });
        const page = await source.page({ after: lastSeq(snapshot.messages), limit: pageSize });
        if (generation !== mine) return;
        const fresh = continuation(page);
        if (fresh === null) {
          patch({ loadingNewer: false });
          return;
        }
        const joined = trimmed([...state.messages, ...fresh]);
        patch({ ...joined, hasNewer: page.length === pageSize, loadingNewer: false });
        if (state.hasNewer) return;
      } else {
        if (snapshot.hasNewer) return;
        const page = await source.page({ after: lastSeq(snapshot.messages), limit: catchUpSize });
        if (generation !== mine) return;
        if (page.length === catchUpSize) {
          queued = "load";
          return;
        }
        const fresh = state.hasNewer ? null : continuation(page);
        if (fresh && fresh.length > 0) patch(trimmed([...state.messages, ...fresh]));
      }
      drain();
    } catch {
      if (generation !== mine) return;
      patch({ status: state.status === "loading" ? "failed" : state.status, loadingNewer: false });
      // What arrived meanwhile still belongs to the window shown.
      drain();
    }
  };

  const request = (kind: RequestKind): Promise<void> => {
    if (running) {
      if (kind === "load" || queued === null) queued = kind;
      return running;
    }
    const mine = generation;
    const current = run(kind).finally(() => {
      running = null;
      const next = queued;
      queued = null;
      if (next && generation === mine) void request(next);
    });
    running = current;
    return current;
  };

  const settle = (nonce: string | undefined) => {
    if (nonce === undefined || !state.pending.some((send) => send.nonce === nonce)) return;
    patch({ pending: state.pending.filter((send) => send.nonce !== nonce) });
  };

  const receive = (message: Message) => {
    settle(message.nonce);
    if (running) buffered.push(message);
    else append(message);
  };

  const post = (nonce: string, text: string) => {
    const mine = generation;
    source.send(text, nonce).then(
      (message) => {
        if (generation === mine) receive(message);
      },
      (error: unknown) => {
        if (generation !== mine) return;
        const pending = state.pending.map((send) =>
          send.nonce === nonce ? { ...send, error, failed: true } : send,
        );
        if (pending.some((send, index) => send !== state.pending[index])) patch({ pending });
      },
    );
  };

  return {
    state: () => state,
    load: () => request("load"),
    catchUp: () => request("catchUp"),
    loadNewer: () => request("newer"),

    async loadOlder() {
      const start = state;
      if (start.status !== "ready" || !start.hasOlder || start.loadingOlder) return;
      const first = start.messages[0];
      if (!first) return;
      const mine = generation;
      patch({ loadingOlder: true });
      try {
        const page = await source.page({ before: first.seq, limit: pageSize });
        if (generation !== mine) return;
        const older = page.filter((message) => message.seq < first.seq);
        const joins = older.length === 0 || older.at(-1)?.seq === first.seq - 1;
        if (state.messages[0]?.seq !== first.seq || !joins) {
          patch({ loadingOlder: false });
          return;
        }
        let messages = [...older, ...state.messages];
        let hasNewer = state.hasNewer;
        if (messages.length > windowSize) {
          messages = messages.slice(0, windowSize);
          hasNewer = true;
        }
        patch({ messages, hasNewer, hasOlder: page.length === pageSize, loadingOlder: false });
      } catch {
        if (generation === mine) patch({ loadingOlder: false });
      }
    },

    setFollowing(next) {
      following = next;
    },

    receive,

    send(text) {
      const nonce = newNonce();
      const sentAt = now().toISOString();
      patch({ pending: [...state.pending, { nonce, text, sentAt, error: null, failed: false }] });
      if (state.hasNewer) void request("load");
      post(nonce, text);
    },

    retry(nonce) {
      const failed = state.pending.find((send) => send.nonce === nonce && send.failed);
      if (!failed) return;
      patch({
        pending: state.pending.map((send) =>
          send === failed ? { ...send, error: null, failed: false } : send,
        ),
      });
      post(nonce, failed.text);
    },

    discard(nonce) {
      if (!state.pending.some((send) => send.nonce === nonce)) return;
      patch({ pending: state.pending.filter((send) => send.nonce !== nonce) });
    },

    update(message) {
      const first = state.messages[0];
      if (!first) return;
      const index = message.seq - first.seq;
      if (state.messages[index]?.id !== message.id) return;
      const messages = [...state.messages];
      messages[index] = message;
      patch({ messages });
    },

    updateAuthor(user) {
      if (
        !state.messages.some(
          (message) => message.author.id === user.id && !sameUser(message.author, user),
        )
      )
        return;
      patch({
        messages: state.messages.map((message) =>
          message.author.id === user.id ? { ...message, author: user } : message,
        ),
      });
    },

    stop() {
      generation += 1;
      queued = null;
      buffered = [];
    },
  };
}
