export type SyncedStatus = "loading" | "ready" | "failed";

export interface SyncedState<T> {
  status: SyncedStatus;
  value: T;
}

// A pure function from value to value; returning the same object means "no change".
export type Change<T> = (value: T) => T;

export interface SyncedStore<T> {
  readonly state: SyncedState<T>;
  apply(change: Change<T>): void;
  fetch(): Promise<void>;
  stop(): void;
}

// One value loaded by one request and changed by events. A change that arrives while a fetch is in
// flight shows at once and is applied again to the fetched value, so an older answer cannot undo it.
export function createSyncedStore<T>(
  initial: T,
  fetcher: () => Promise<T>,
  onChange: () => void,
): SyncedStore<T> {
  let state: SyncedState<T> = { status: "loading", value: initial };
  let pending: Array<Change<T>> | null = null;
  let fetches = 0;

  const setState = (next: SyncedState<T>) => {
    state = next;
    onChange();
  };

  return {
    get state() {
      return state;
    },

    apply(change) {
      pending?.push(change);
      const value = change(state.value);
      if (value !== state.value) setState({ status: state.status, value });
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
        if (state.status === "loading") setState({ status: "failed", value: state.value });
        return;
      }
      if (mine !== fetches) return;
      for (const change of pending ?? []) value = change(value);
      pending = null;
      setState({ status: "ready", value });
    },

    stop() {
      fetches += 1;
      pending = null;
    },
  };
}
