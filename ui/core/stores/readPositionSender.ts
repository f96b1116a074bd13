import { apiRequest } from "../api";

export interface ReadPositionSender<K, G> {
  mark(key: K, group: G, position: number): void;
  forget(key: K): void;
  forgetGroup(group: G): void;
  clear(): void;
}

interface Mark<G> {
  group: G;
  seq: number;
  sent: number;
  at: number;
  timer: ReturnType<typeof setTimeout> | null;
}

const interval = 2000;

// Tells the service how far the user has read: the first mark at once, later ones merged into one
// send of the highest position per 2000 ms and conversation.
export function createReadPositionSender<K, G>(
  pathFor: (key: K, group: G) => string,
  request: typeof apiRequest = apiRequest,
): ReadPositionSender<K, G> {
  const marks = new Map<K, Mark<G>>();

  const send = (key: K) => {
    const record = marks.get(key);
    if (!record) return;
    record.timer = null;
    if (record.seq <= record.sent) return;
    record.sent = record.seq;
    record.at = Date.now();
    request("PUT", pathFor(key, record.group), { seq: record.seq }).catch(() => {
      // No retry: the next mark starts afresh and goes out at once.
      if (marks.get(key) === record && record.timer === null) marks.delete(key);
    });
  };

  const forget = (key: K) => {
    const record = marks.get(key);
    if (!record) return;
    if (record.timer !== null) clearTimeout(record.timer);
    marks.delete(key);
  };

  return {
    mark(key, group, position) {
      let record = marks.get(key);
      if (!record) {
        record = { group, seq: 0, sent: 0, at: -Infinity, timer: null };
        marks.set(key, record);
      }
      if (position <= record.seq) return;
      record.seq = position;
      if (record.timer === null) {
        record.timer = setTimeout(() => send(key), Math.max(0, record.at + interval - Date.now()));
      }
    },

    forget,

    forgetGroup(group) {
      for (const [key, record] of [...marks]) if (record.group === group) forget(key);
    },

    clear() {
      for (const key of [...marks.keys()]) forget(key);
    },
  };
}
