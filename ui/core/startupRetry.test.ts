import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { browserClock } from "./realtime/browserEnvironment";
import type { SessionState } from "./session";
import { startStartupRetry } from "./startupRetry";
import { createStore } from "./stores/store";

// A sign-in state whose retries only count; the test gives each answer. "Try again" goes
// through "loading".
function fakeSession() {
  const state = createStore<SessionState>({ status: "loading" });
  let restores = 0;
  return {
    sessionState: state.get,
    subscribeSession: state.subscribe,
    retryUnreachable: async () => {
      restores += 1;
    },
    pressTryAgain: () => state.set({ status: "loading" }),
    answer: (next: SessionState) => state.set(next),
    restores: () => restores,
  };
}

function fakeEnvironment() {
  const online = new Set<() => void>();
  return {
    env: {
      clock: browserClock,
      random: () => 0.5,
      onOnline: (handler: () => void) => {
        online.add(handler);
        return () => online.delete(handler);
      },
    },
    goOnline: () => online.forEach((handler) => handler()),
    listeners: () => online.size,
  };
}

let stop: (() => void) | undefined;
beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  stop?.();
  stop = undefined;
  vi.useRealTimers();
});

function started() {
  const session = fakeSession();
  const world = fakeEnvironment();
  stop = startStartupRetry(session, world.env);
  return { session, world };
}

describe("asking again while the service is out of reach", () => {
  it("backs off as the realtime connection does, and stops once the service answers", () => {
    const { session } = started();
    // With the random source at the middle, the connection waits 0.75 s, 1.5 s, 3 s, ...
    for (const [index, wait] of [750, 1500, 3000].entries()) {
      session.answer({ status: "unreachable" });
      vi.advanceTimersByTime(wait - 1);
      expect(session.restores()).toBe(index);
      vi.advanceTimersByTime(1);
      expect(session.restores()).toBe(index + 1);
    }
    session.answer({ status: "signed-out", why: "none" });
    vi.advanceTimersByTime(60_000);
    expect(session.restores()).toBe(3);

    // A later loss starts from the shortest wait again.
    session.answer({ status: "unreachable" });
    vi.advanceTimersByTime(750);
    expect(session.restores()).toBe(4);
  });

  it("asks at once when the platform comes online, and not while the state is known", () => {
    const { session, world } = started();
    session.answer({
      status: "signed-in",
      user: { id: "u", username: "ana", nickname: null, avatarUrl: null, deleted: false },
    });
    world.goOnline();
    expect(session.restores()).toBe(0);

    session.answer({ status: "unreachable" });
    world.goOnline();
    expect(session.restores()).toBe(1);
    // The timer of that wait went with it: one attempt, not two.
    session.answer({ status: "unreachable" });
    vi.advanceTimersByTime(1499);
    expect(session.restores()).toBe(1);
    vi.advanceTimersByTime(1);
    expect(session.restores()).toBe(2);
  });

  it("leaves the wait to the user's own Try again, and stops listening when stopped", () => {
    const { session, world } = started();
    session.answer({ status: "unreachable" });
    session.pressTryAgain();
    vi.advanceTimersByTime(60_000);
    expect(session.restores()).toBe(0);

    session.answer({ status: "unreachable" });
    stop!();
    stop = undefined;
    vi.advanceTimersByTime(60_000);
    world.goOnline();
    expect(session.restores()).toBe(0);
    expect(world.listeners()).toBe(0);
  });
});
