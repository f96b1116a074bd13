// Which users are online: the whole set loaded at start and on resync, single users asked when
// they join a channel of the user's or become a friend, and every presence event applied.
import { apiRequest } from "./api";
import { subscribeEvent, subscribeResync } from "./realtime/eventBus";
import { session } from "./session";
import { createSyncedStore, type Change, type SyncedState } from "./stores/syncedStore";
import { isUser } from "./user";

export interface PresenceOptions {
  request?: typeof apiRequest;
  signedInUserId?: () => string | null;
}

const setOnline =
  (userId: string, online: boolean): Change<ReadonlySet<string>> =>
  (ids) => {
    if (ids.has(userId) === online) return ids;
    const next = new Set(ids);
    if (online) next.add(userId);
    else next.delete(userId);
    return next;
  };

const emptySet: ReadonlySet<string> = new Set();

export function createPresence(options: PresenceOptions = {}) {
  const request = options.request ?? apiRequest;
  const signedInUserId = options.signedInUserId ?? session.signedInUserId;
  const fetchAll = async (): Promise<ReadonlySet<string>> =>
    new Set((await request<{ online: string[] }>("GET", "/api/presence")).online);

  const store = createSyncedStore(emptySet, fetchAll);
  let events = 0;
  const latestEvent = new Map<string, number>();
  let generation = 0;

  const askOne = async (userId: string) => {
    const counter = events;
    const started = generation;
    let answer: { online: string[] };
    try {
      answer = await request<{ online: string[] }>(
        "GET",
        `/api/presence?user=${encodeURIComponent(userId)}`,
      );
    } catch {
      return;
    }
    // Stopped meanwhile, or a newer event for that user came while asking.
    if (generation !== started || (latestEvent.get(userId) ?? -1) > counter) return;
    store.apply(setOnline(userId, answer.online.includes(userId)));
  };

  return {
    start() {
      const subscriptions = [
        subscribeEvent("presence.updated", (data) => {
          events += 1;
          latestEvent.set(data.userId, events);
          store.apply(setOnline(data.userId, data.online));
        }),
        subscribeEvent("member.added", (data) => {
          if (data.member.user.id === signedInUserId()) void store.fetch();
          else void askOne(data.member.user.id);
        }),
        subscribeEvent("friend.added", (data) => {
          if (isUser(data.user)) void askOne(data.user.id);
        }),
        subscribeResync(() => void store.fetch()),
      ];
      void store.fetch();
      let stopped = false;
      return () => {
        if (stopped) return;
        stopped = true;
        for (const unsubscribe of subscriptions) unsubscribe();
        generation += 1;
        latestEvent.clear();
        store.reset();
      };
    },
    subscribe: store.subscribe,
    snapshot: (): SyncedState<ReadonlySet<string>> => store.get(),
    isOnline: (userId: string) => store.get().value.has(userId),
    onlineIds: () => store.get().value,
  };
}

export type Presence = ReturnType<typeof createPresence>;

export const presence = createPresence();
export const startPresence = presence.start;
export const { isOnline, onlineIds } = presence;
