import { useCallback, useMemo, useSyncExternalStore } from "react";
import type { ConversationRegistry } from "../../core/conversations/registry";
import type { ConversationLog } from "./ConversationView";

// One conversation of a registry, followed while the view shows it. The conversation exists only
// while followed, so the operations look it up when called.
export function useRegistryLog<K, G>(registry: ConversationRegistry<K, G>, key: K, group: G) {
  const subscribe = useCallback(
    (listener: () => void) => {
      const unsubscribe = registry.subscribe(listener);
      const release = registry.follow(key, group);
      return () => {
        release();
        unsubscribe();
      };
    },
    [registry, key, group],
  );
  const state = useSyncExternalStore(subscribe, () => registry.state(key));
  const log = useMemo<ConversationLog>(
    () => ({
      load: async () => registry.get(key)?.load(),
      loadOlder: async () => registry.get(key)?.loadOlder(),
      loadNewer: async () => registry.get(key)?.loadNewer(),
      setFollowing: (following) => registry.get(key)?.setFollowing(following),
      send: (text) => registry.get(key)?.send(text),
      retry: (nonce) => registry.get(key)?.retry(nonce),
      discard: (nonce) => registry.get(key)?.discard(nonce),
    }),
    [registry, key],
  );
  return { state, log };
}
