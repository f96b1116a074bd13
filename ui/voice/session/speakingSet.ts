import { createListeners } from "../../core/stores/store";

// The ids of the people who speak now. Offers can arrive many times a second; the newest is
// applied once per display frame, and subscribers hear of it only when the members changed.

export interface FrameClock {
  request(callback: () => void): number;
  cancel(handle: number): void;
}

export interface SpeakingSet {
  set(ids: Iterable<string>): void;
  clear(): void;
  has(id: string): boolean;
  subscribe(listener: () => void): () => void;
  // Drops an offer that waits for its frame.
  dispose(): void;
}

const sameMembers = (a: ReadonlySet<string>, b: ReadonlySet<string>) =>
  a.size === b.size && [...a].every((id) => b.has(id));

export function createSpeakingSet(frames: FrameClock): SpeakingSet {
  let current: ReadonlySet<string> = new Set();
  let offer: ReadonlySet<string> | null = null;
  let frame: number | null = null;
  const listeners = createListeners();

  const apply = () => {
    frame = null;
    const next = offer;
    offer = null;
    if (next === null || sameMembers(next, current)) return;
    current = next;
    listeners.notify();
  };

  const set = (ids: Iterable<string>) => {
    offer = new Set(ids);
    frame ??= frames.request(apply);
  };

  return {
    set,
    clear: () => set([]),
    has: (id) => current.has(id),
    subscribe: listeners.subscribe,
    dispose() {
      if (frame !== null) frames.cancel(frame);
      frame = null;
      offer = null;
    },
  };
}
