// The direct calls of the signed-in user, ringing or answered, with one record per other person;
// the local moment each call was first seen, so that ringing is timed on this client's clock; and
// the operations that start, answer and end a call.
import { apiRequest } from "../../core/api";
import { ignoringNotFound } from "../../core/friends/friends";
import { createStoreModule } from "../../core/stores/storeModule";
import type { Change } from "../../core/stores/syncedStore";
import {
  isDirectCall,
  isDirectCallCredential,
  type DirectCall,
  type DirectCallCredential,
  type DirectCallEnded,
} from "./records";

export type DirectCallList = readonly DirectCall[];
export type DirectCallEndedListener = (notice: DirectCallEnded, call: DirectCall | null) => void;

export interface DirectCallsOptions {
  request?: typeof apiRequest;
  now?: () => number;
}

const initial: DirectCallList = Object.freeze([]);
const encode = encodeURIComponent;

// The ringing length comes from the service's two timestamps; its start is the local first sight.
export function ringDeadline(call: DirectCall, firstSeen: number): number {
  const length = Date.parse(call.ringUntil) - Date.parse(call.startedAt);
  return firstSeen + (length > 0 ? length : 0);
}

const upserted =
  (call: DirectCall): Change<DirectCallList> =>
  (calls) => {
    if (calls.some((held) => held.id === call.id && held.answeredAt === call.answeredAt))
      return calls;
    return [...calls.filter((held) => held.id !== call.id && held.user.id !== call.user.id), call];
  };

const without =
  (matches: (call: DirectCall) => boolean): Change<DirectCallList> =>
  (calls) =>
    calls.some(matches) ? calls.filter((call) => !matches(call)) : calls;

export function createDirectCalls(options: DirectCallsOptions = {}) {
  const request = options.request ?? apiRequest;
  const now = options.now ?? Date.now;
  const firstSeen = new Map<string, number>();
  const endedListeners = createEndedListeners();

  const seen = (call: DirectCall) => {
    if (!firstSeen.has(call.id)) firstSeen.set(call.id, now());
  };

  const module = createStoreModule<DirectCallList>({
    initial,
    async fetcher() {
      const answer = await request<{ calls?: unknown } | null>("GET", "/api/direct-calls");
      const list = answer?.calls;
      if (!Array.isArray(list) || !list.every(isDirectCall))
        throw new TypeError("the service answered without direct calls");
      for (const call of list) seen(call);
      return list;
    },
    events: {
      "directCall.created": (call) => upsert(call),
      "directCall.answered": (call) => upsert(call),
      "directCall.ended": (notice) => {
        const held = module.snapshot().value.find((call) => call.id === notice.id) ?? null;
        module.apply(without((call) => call.id === notice.id));
        firstSeen.delete(notice.id);
        endedListeners.call(notice, held);
        return null;
      },
    },
  });

  function upsert(call: DirectCall): Change<DirectCallList> {
    seen(call);
    return upserted(call);
  }

  const credential = async (path: string): Promise<DirectCallCredential> => {
    const answer = await request<unknown>("POST", path);
    if (!isDirectCallCredential(answer))
      throw new TypeError("the service answered without a call credential");
    module.apply(upsert(answer.call));
    return answer;
  };

  const deadline = (call: DirectCall, at?: number) =>
    ringDeadline(call, at ?? firstSeen.get(call.id) ?? now());

  return {
    start() {
      const stop = module.start();
      return () => {
        stop();
        firstSeen.clear();
      };
    },

    subscribe: module.subscribe,
    directCallsState: module.snapshot,
    directCalls: (): DirectCallList => module.snapshot().value,
    directCallWith: (userId: string): DirectCall | null =>
      module.snapshot().value.find((call) => call.user.id === userId) ?? null,
    ringDeadline: deadline,
    ringingIncomingCall: (calls: DirectCallList, at: number): DirectCall | null =>
      calls.find(
        (call) => call.direction === "incoming" && call.answeredAt === null && at < deadline(call),
      ) ?? null,
    onDirectCallEnded: endedListeners.subscribe,

    startDirectCall: (userId: string) => credential(`/api/direct-calls/${encode(userId)}`),
    answerDirectCall: (userId: string) => credential(`/api/direct-calls/${encode(userId)}/answer`),
    async endDirectCall(userId: string): Promise<void> {
      await ignoringNotFound(request("DELETE", `/api/direct-calls/${encode(userId)}`));
      module.apply(without((call) => call.user.id === userId));
    },
  };
}

// Each subscription is its own entry, called in the order of subscription.
function createEndedListeners() {
  const listeners = new Set<{ listener: DirectCallEndedListener }>();
  return {
    subscribe(listener: DirectCallEndedListener): () => void {
      const entry = { listener };
      listeners.add(entry);
      return () => {
        listeners.delete(entry);
      };
    },
    call(notice: DirectCallEnded, call: DirectCall | null) {
      for (const entry of [...listeners]) entry.listener(notice, call);
    },
  };
}

export type DirectCalls = ReturnType<typeof createDirectCalls>;

export const directCalls = createDirectCalls();
export const startDirectCalls = directCalls.start;
