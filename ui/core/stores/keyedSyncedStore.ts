import { createListeners } from "./store";
import { createSyncedStore, type Change, type SyncedState, type SyncedStore } from "./syncedStore";

export interface KeyedSyncedStore<K, T> {
  subscribe(listener: () => void): () => void;
  state(key: K | null): SyncedState<T>;
  follow(key: K): () => void;
  apply(key: K, change: Change<T>): void;
  applyAll(change: Change<T>): void;
  drop(key: K): void;
  refetch(): void;
  clear(): void;
}

interface Entry<T> {
  synced: SyncedStore<T>;
  watchers: number;
}

// One synced store per key, loaded when a view first follows the key. Entries outlive their last
// watcher until the next resync, so that a view coming back soon finds its data.
export function createKeyedSyncedStore<K, T>(
  initial: T,
  fetcher: (key: K) => Promise<T>,
): KeyedSyncedStore<K, T> {
  const entries = new Map<K, Entry<T>>();
  const listeners = createListeners();
  const loading: SyncedState<T> = { status: "loading", value: initial };

  return {
    subscribe: listeners.subscribe,

    state(key) {
      if (key === null) return loading;
      return entries.get(key)?.synced.get() ?? loading;
    },

    follow(key) {
      let entry = entries.get(key);
      if (!entry) {
        const synced = createSyncedStore(initial, () => fetcher(key));
        synced.subscribe(listeners.notify);
        entry = { synced, watchers: 0 };
        entries.set(key, entry);
        void synced.fetch();
        listeners.notify();
      }
      const followed = entry;
      followed.watchers += 1;
      let released = false;
      return () => {
        if (released) return;
        released = true;
        followed.watchers -= 1;
      };
    },

    apply(key, change) {
      entries.get(key)?.synced.apply(change);
    },

    applyAll(change) {
      for (const entry of entries.values()) entry.synced.apply(change);
    },

    drop(key) {
      const entry = entries.get(key);
      if (!entry) return;
      entry.synced.stop();
      entries.delete(key);
      listeners.notify();
    },

    refetch() {
      for (const [key, entry] of [...entries]) {
        if (entry.watchers > 0) {
          void entry.synced.fetch();
        } else {
          entry.synced.stop();
          entries.delete(key);
        }
      }
    },

    clear() {
      for (const entry of entries.values()) entry.synced.stop();
      entries.clear();
      listeners.notify();
    },
  };
}
