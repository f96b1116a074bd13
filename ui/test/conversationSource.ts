// A page source for the conversation's unit tests: pages and sends wait until the test answers
// them, from a log the test owns, in any order.
import type { User } from "../core/user";
import type { PageQuery, PageSource } from "../core/conversations/conversation";
import type { Message } from "../core/conversations/message";

export const author: User = {
  id: "u1",
  username: "ada",
  nickname: null,
  avatarUrl: null,
  deleted: false,
};

export const message = (seq: number, nonce?: string): Message => ({
  id: `m${seq}`,
  seq,
  author,
  text: `message ${seq}`,
  sentAt: new Date(Date.UTC(2026, 0, 1, 0, 0, seq)).toISOString(),
  ...(nonce === undefined ? {} : { nonce }),
});

export const messages = (from: number, to: number) =>
  Array.from({ length: Math.max(0, to - from + 1) }, (_, index) => message(from + index));

// The page the service answers from `log` for `query`.
export function pageOf(log: readonly Message[], query: PageQuery): Message[] {
  if (query.before !== undefined)
    return log.filter((entry) => entry.seq < query.before!).slice(-query.limit);
  if (query.after !== undefined)
    return log.filter((entry) => entry.seq > query.after!).slice(0, query.limit);
  return log.slice(-query.limit);
}

interface Waiting<T> {
  resolve: (value: T) => void;
  reject: (error: unknown) => void;
}

export interface PageRequest extends Waiting<Message[]> {
  query: PageQuery;
}

export interface SendRequest extends Waiting<Message> {
  text: string;
  nonce: string;
}

export function manualSource(log: Message[]) {
  const pages: PageRequest[] = [];
  const sends: SendRequest[] = [];
  const source: PageSource = {
    page: (query) => new Promise((resolve, reject) => pages.push({ query, resolve, reject })),
    send: (text, nonce) =>
      new Promise((resolve, reject) => sends.push({ text, nonce, resolve, reject })),
  };
  return {
    source,
    log,
    pages,
    sends,
    // Answers the page request at `index` from the log as it is now.
    answerPage(index = 0) {
      const [request] = pages.splice(index, 1);
      if (!request) throw new Error("no page request waits");
      request.resolve(pageOf(log, request.query));
    },
    failPage(index = 0, error: unknown = new Error("offline")) {
      const [request] = pages.splice(index, 1);
      if (!request) throw new Error("no page request waits");
      request.reject(error);
    },
    // Stores the send at `index` in the log (once per nonce, as the service does) and answers it.
    answerSend(index = 0): Message {
      const [request] = sends.splice(index, 1);
      if (!request) throw new Error("no send waits");
      const stored =
        log.find((entry) => entry.nonce === request.nonce) ??
        message(log.length + 1, request.nonce);
      if (!log.includes(stored)) log.push(stored);
      request.resolve(stored);
      return stored;
    },
    failSend(index = 0, error: unknown = new Error("offline")) {
      const [request] = sends.splice(index, 1);
      if (!request) throw new Error("no send waits");
      request.reject(error);
    },
  };
}

// Lets every answered promise's continuations run.
export async function settle() {
  for (let round = 0; round < 20; round += 1) await Promise.resolve();
}
