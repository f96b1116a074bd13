import type { RealtimeEventType, RealtimeEvents } from "./events";

type Handler = (data: never) => void;

export interface EventBus {
  subscribeEvent<K extends RealtimeEventType>(
    type: K,
    handler: (data: RealtimeEvents[K]) => void,
  ): () => void;
  subscribeResync(listener: () => void): () => void;
  publishEvent<K extends RealtimeEventType>(type: K, data: RealtimeEvents[K]): void;
  publishResync(): void;
}

// A failing subscriber is reported and does not keep the others from their event.
function callSafely(call: () => void): void {
  try {
    call();
  } catch (error) {
    console.error("a realtime subscriber failed", error);
  }
}

export function createEventBus(): EventBus {
  const handlers = new Map<RealtimeEventType, Set<Handler>>();
  const resyncListeners = new Set<() => void>();

  return {
    subscribeEvent(type, handler) {
      // Each subscription is its own entry, so the same function subscribed twice is called twice.
      const entry: Handler = (data) => handler(data);
      let set = handlers.get(type);
      if (!set) {
        set = new Set();
        handlers.set(type, set);
      }
      set.add(entry);
      return () => {
        set.delete(entry);
      };
    },

    subscribeResync(listener) {
      const entry = () => listener();
      resyncListeners.add(entry);
      return () => {
        resyncListeners.delete(entry);
      };
    },

    publishEvent(type, data) {
      const set = handlers.get(type);
      if (!set) return;
      for (const handler of [...set]) callSafely(() => (handler as (data: unknown) => void)(data));
    },

    publishResync() {
      for (const listener of [...resyncListeners]) callSafely(listener);
    },
  };
}

// One bus for the whole program: subscriptions outlive connections, reconnections and restarts.
export const eventBus = createEventBus();
export const { subscribeEvent, subscribeResync, publishEvent, publishResync } = eventBus;
