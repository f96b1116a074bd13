import { subscribeEvent, subscribeResync } from "../eventBus";
import { createListeners } from "../listeners";
import type { RealtimeEventType } from "../realtimeEvents";
import { createKeyedSyncedStore, type KeyedSyncedStore } from "./keyedSyncedStore";
import { createSyncedStore, type Change, type SyncedState, type SyncedStore } from "./syncedStore";

// How one realtime event changes the value: a change, or null when the event does not concern it.
export type EventChanges<T> = Partial<Record<RealtimeEventType, (data: any) => Change<T> | null>>;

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
}

// The program-wide singleton around one synced store: started with the signed-in modules, following
// its events, reloading on every resync, and back to a fresh "loading" value when stopped.
export function createStoreModule<T>(options: StoreModuleOptions<T>): StoreModule<T> {
  const listeners = createListeners();
  const fresh = () => createSyncedStore(options.initial, options.fetcher, listeners.notify);
  let synced: SyncedStore<T> = fresh();

  return {
    start() {
      const subscriptions = Object.entries(options.events ?? {}).map(([type, changeFor]) =>
        subscribeEvent(type as RealtimeEventType, (data) => {
          const change = changeFor?.(data);
          if (change) synced.apply(change);
        }),
      );
      subscriptions.push(subscribeResync(() => void synced.fetch()));
      void synced.fetch();
      let stopped = false;
      return () => {
        if (stopped) return;
        stopped = true;
        for (const unsubscribe of subscriptions) unsubscribe();
        synced.stop();
        synced = fresh();
        listeners.notify();
      };
    },
    subscribe: listeners.subscribe,
    snapshot: () => synced.state,
    apply: (change) => synced.apply(change),
  };
}

export interface KeyedStoreModuleOptions<K, T> {
  initial: T;
  fetcher: (key: K) => Promise<T>;
  // Each handler applies what the event means to the entries it concerns.
  events?: Partial<Record<RealtimeEventType, (data: any, store: KeyedSyncedStore<K, T>) => void>>;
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
      const subscriptions = Object.entries(options.events ?? {}).map(([type, handler]) =>
        subscribeEvent(type as RealtimeEventType, (data) => handler?.(data, store)),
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
