import { createStore } from "./store";

export type SyncedStatus = "loading" | "ready" | "failed";

export interface SyncedState<T> {
  status: SyncedStatus;
  value: T;
}

// A pure function from value to value; returning the same object means "no change".
export type Change<T> = (value: T) => T;

export interface SyncedStore<T> {
  get(): SyncedState<T>;
  subscribe(listener: () => void): () => void;
  apply(change: Change<T>): void;
  fetch(): Promise<void>;
  // Drops the answer of a fetch in flight; what is shown stays.
  stop(): void;
  // Stops and goes back to the fresh "loading" value.
  reset(): void;
}

// One value loaded by one request and changed by events. A change that arrives while a fetch is in
// flight shows at once and is applied again to the fetched value, so an older answer cannot undo it.
export function createSyncedStore<T>(initial: T, fetcher: () => Promise<T>): SyncedStore<T> {
  const store = createStore<SyncedState<T>>({ status: "loading", value: initial });
  let pending: Array<Change<T>> | null = null;
  let fetches = 0;

  const stop = () => {
    fetches += 1;
    pending = null;
  };

  return {
    get: store.get,
    subscribe: store.subscribe,

    apply(change) {
      pending?.push(change);
      const state = store.get();
      const value = change(state.value);
      if (value !== state.value) store.set({ status: state.status, value });
    },

    async fetch() {
      fetches += 1;
      const mine = fetches;
      pending = [];
      let value: T;
      try {
        value = await fetcher();
      } catch {
        if (mine !== fetches) return;
        pending = null;
        // A failed reload keeps what is shown; only a first load turns into "failed".
        const state = store.get();
        if (state.status === "loading") store.set({ status: "failed", value: state.value });
        return;
      }
      if (mine !== fetches) return;
      for (const change of pending ?? []) value = change(value);
      pending = null;
      store.set({ status: "ready", value });
    },

    stop,

    reset() {
      stop();
      store.set({ status: "loading", value: initial });
    },
  };
}
