import type { RealtimeEventType } from "./realtimeEvents";

// One bus for the whole program: subscriptions outlive connections, reconnections and restarts.
type EventHandler = (data: unknown) => void;

const handlers = new Map<RealtimeEventType, Set<EventHandler>>();
const resyncListeners = new Set<() => void>();

export function subscribeEvent<T = unknown>(
  type: RealtimeEventType,
  handler: (data: T) => void,
): () => void {
  // Each subscription is its own entry, so the same function subscribed twice is called twice.
  const entry: EventHandler = (data) => handler(data as T);
  let set = handlers.get(type);
  if (!set) {
    set = new Set();
    handlers.set(type, set);
  }
  set.add(entry);
  return () => {
    set.delete(entry);
  };
}

export function subscribeResync(listener: () => void): () => void {
  const entry = () => listener();
  resyncListeners.add(entry);
  return () => {
    resyncListeners.delete(entry);
  };
}

// A failing subscriber is reported and does not keep the others from their event.
function callSafely(call: () => void): void {
  try {
    call();
  } catch (error) {
    console.error("a realtime subscriber failed", error);
  }
}

export function publishEvent(type: RealtimeEventType, data: unknown): void {
  const set = handlers.get(type);
  if (!set) return;
  for (const handler of [...set]) callSafely(() => handler(data));
}

export function publishResync(): void {
  for (const listener of [...resyncListeners]) callSafely(listener);
}
