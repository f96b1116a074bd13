import { subscribeEvent, subscribeResync } from "../realtime/eventBus";
import type { RealtimeEventType, RealtimeEvents } from "../realtime/events";
import { createKeyedSyncedStore, type KeyedSyncedStore } from "./keyedSyncedStore";
import { createSyncedStore, type Change, type SyncedState } from "./syncedStore";

// How one realtime event changes the value: a change, or null when the event does not concern it.
export type EventChanges<T> = {
  [K in RealtimeEventType]?: (data: RealtimeEvents[K]) => Change<T> | null;
};

export interface StoreModuleOptions<T> {
  initial: T;
  fetcher: () => Promise<T>;
  events?: EventChanges<T>;
}

export interface StoreModule<T> {
  start(): () => void;
  subscribe(listener: () => void): () => void;
  snapshot(): SyncedState<T>;
  apply(change: Change<T>): void;
  // Loads the value again while started; an event that means "ask the service" calls it.
  reload(): void;
}

// Subscribes every handler of the table to its event type; gives back the unsubscribe actions.
function subscribeAll(
  table: Partial<Record<RealtimeEventType, unknown>>,
  call: (handler: (...args: never[]) => unknown, data: unknown) => void,
): Array<() => void> {
  return (Object.keys(table) as RealtimeEventType[]).map((type) =>
    subscribeEvent(type, (data) => call(table[type] as (...args: never[]) => unknown, data)),
  );
}

// The program-wide instance around one synced store: started with the signed-in modules, following
// its events, reloading on every resync, and back to a fresh "loading" value when stopped.
export function createStoreModule<T>(options: StoreModuleOptions<T>): StoreModule<T> {
  const synced = createSyncedStore(options.initial, options.fetcher);
  let running = false;

  return {
    start() {
      running = true;
      const subscriptions = subscribeAll(options.events ?? {}, (changeFor, data) => {
        const change = (changeFor as (data: unknown) => Change<T> | null)(data);
        if (change) synced.apply(change);
      });
      subscriptions.push(subscribeResync(() => void synced.fetch()));
      void synced.fetch();
      let stopped = false;
      return () => {
        if (stopped) return;
        stopped = true;
        running = false;
        for (const unsubscribe of subscriptions) unsubscribe();
        synced.reset();
      };
    },
    subscribe: synced.subscribe,
    snapshot: synced.get,
    apply: synced.apply,
    reload() {
      if (running) void synced.fetch();
    },
  };
}

export interface KeyedStoreModuleOptions<K, T> {
  initial: T;
  fetcher: (key: K) => Promise<T>;
  // Each handler applies what the event means to the entries it concerns.
  events?: {
    [E in RealtimeEventType]?: (data: RealtimeEvents[E], store: KeyedSyncedStore<K, T>) => void;
  };
}

export interface KeyedStoreModule<K, T> {
  start(): () => void;
  store: KeyedSyncedStore<K, T>;
}

// The same pattern around a keyed synced store: a resync reloads the watched keys and forgets the
// others; stopping forgets every key, so the next user starts from loading.
export function createKeyedStoreModule<K, T>(
  options: KeyedStoreModuleOptions<K, T>,
): KeyedStoreModule<K, T> {
  const store = createKeyedSyncedStore<K, T>(options.initial, options.fetcher);
  return {
    store,
    start() {
      const subscriptions = subscribeAll(options.events ?? {}, (handler, data) =>
        (handler as (data: unknown, store: KeyedSyncedStore<K, T>) => void)(data, store),
      );
      subscriptions.push(subscribeResync(() => store.refetch()));
      let stopped = false;
      return () => {
        if (stopped) return;
        stopped = true;
        for (const unsubscribe of subscriptions) unsubscribe();
        store.clear();
      };
    },
  };
}
