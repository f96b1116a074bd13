import { useCallback, useSyncExternalStore } from "react";
import { blockedIds, blocks } from "./friends/blocks";
import { connectionStatus, subscribeConnectionStatus, type ConnectionStatus } from "./realtime";
import { sessionState, subscribeSession, type SessionState } from "./session";
import type { KeyedSyncedStore } from "./stores/keyedSyncedStore";
import type { StoreModule } from "./stores/storeModule";
import type { SyncedState } from "./stores/syncedStore";

// The thin layer through which views read the core's stores; every value keeps its identity until it
// changes, so React re-renders only then.

export function useSession(): SessionState {
  return useSyncExternalStore(subscribeSession, sessionState);
}

export function useConnectionStatus(): ConnectionStatus {
  return useSyncExternalStore(subscribeConnectionStatus, connectionStatus);
}

// The ids of the people the user blocked; the same set until it really changes.
export function useBlockedIds(): ReadonlySet<string> {
  return useSyncExternalStore(blocks.subscribe, blockedIds);
}

export function useStoreModule<T>(store: StoreModule<T>): SyncedState<T> {
  return useSyncExternalStore(store.subscribe, store.snapshot);
}

// Follows the key for as long as the view is subscribed; a null key follows nothing and reads the
// loading state.
export function useKeyedState<K, T>(store: KeyedSyncedStore<K, T>, key: K | null): SyncedState<T> {
  const subscribe = useCallback(
    (listener: () => void) => {
      const unsubscribe = store.subscribe(listener);
      const release = key === null ? null : store.follow(key);
      return () => {
        release?.();
        unsubscribe();
      };
    },
    [store, key],
  );
  const snapshot = useCallback(() => store.state(key), [store, key]);
  return useSyncExternalStore(subscribe, snapshot);
}
