// The one subscribable under every value the views read: a set of listeners notified with no
// argument, and readers that get the same object until something changed.

export interface Listeners {
  subscribe(listener: () => void): () => void;
  notify(): void;
}

export function createListeners(): Listeners {
  const listeners = new Set<() => void>();
  return {
    subscribe(listener) {
      // Each subscription is its own entry, so unsubscribing one never removes another.
      const entry = () => listener();
      listeners.add(entry);
      return () => {
        listeners.delete(entry);
      };
    },
    // One listener's unsubscribing another keeps that one from being called; one subscribed
    // meanwhile waits for the next change.
    notify() {
      for (const listener of [...listeners]) if (listeners.has(listener)) listener();
    },
  };
}

export interface Store<T> {
  get(): T;
  // Storing the very object already held is no change and notifies nobody.
  set(next: T): void;
  subscribe(listener: () => void): () => void;
}

export function createStore<T>(initial: T): Store<T> {
  let value = initial;
  const listeners = createListeners();
  return {
    get: () => value,
    set(next) {
      if (Object.is(next, value)) return;
      value = next;
      listeners.notify();
    },
    subscribe: listeners.subscribe,
  };
}
