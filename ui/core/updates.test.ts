import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createUpdates, installAtOnceWithinMs, repeatEveryMs, type UpdateHost } from "./updates";

// A host whose answers the test gives one by one, in the order the commands were sent.
function fakeHost(inHost = true) {
  const calls: string[] = [];
  const pending: Array<{ resolve(value: unknown): void; reject(error: unknown): void }> = [];
  const host: UpdateHost = {
    inHost,
    invoke: (name) => {
      calls.push(name);
      return new Promise((resolve, reject) => pending.push({ resolve, reject }));
    },
  };
  const settle = async (answer: { ok: unknown } | { error: unknown }) => {
    const next = pending.shift();
    if (!next) throw new Error("no command is waiting for an answer");
    if ("ok" in answer) next.resolve(answer.ok);
    else next.reject(answer.error);
    await vi.advanceTimersByTimeAsync(0);
  };
  return { host, calls, pending, settle };
}

const ready = (version: string) => ({ ok: { status: "ready", version } });
const upToDate = { ok: { status: "up-to-date" } };

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the first check", () => {
  it.each([
    ["answered within the first minute installs at once", 0, installAtOnceWithinMs - 1, true],
    ["answered at the end of the first minute installs at once", 0, installAtOnceWithinMs, true],
    ["answered after the first minute waits", 0, installAtOnceWithinMs + 1, false],
    ["started after the first minute waits", installAtOnceWithinMs + 1, 0, false],
  ])("%s", async (_, startAfterMs, answerAfterMs, installs) => {
    const fake = fakeHost();
    const updates = createUpdates(fake.host);
    await vi.advanceTimersByTimeAsync(startAfterMs);
    updates.start();
    await vi.advanceTimersByTimeAsync(answerAfterMs);
    await fake.settle(ready("0.3.1"));
    expect(fake.calls).toEqual(
      installs ? ["check_for_update", "install_update"] : ["check_for_update"],
    );
    expect(updates.getState()).toMatchObject({
      ready: "0.3.1",
      installing: installs,
      checking: false,
    });
  });

  it("does not install while held, and the update waits for the user", async () => {
    const fake = fakeHost();
    const updates = createUpdates(fake.host);
    const release = updates.hold();
    updates.start();
    await fake.settle(ready("0.3.1"));
    expect(fake.calls).toEqual(["check_for_update"]);
    updates.install();
    expect(fake.calls).toEqual(["check_for_update"]);
    release();
    expect(updates.getState().installing).toBe(false);
    updates.install();
    expect(fake.calls).toEqual(["check_for_update", "install_update"]);
    expect(updates.getState()).toMatchObject({ installing: true, held: false });
  });
});

describe("repeated checks", () => {
  it("check every four hours, never install by themselves, and start only once", async () => {
    const fake = fakeHost();
    const updates = createUpdates(fake.host);
    updates.start();
    updates.start();
    await fake.settle(upToDate);
    expect(fake.calls).toEqual(["check_for_update"]);
    expect(updates.getState()).toMatchObject({ upToDate: true, ready: null });

    await vi.advanceTimersByTimeAsync(repeatEveryMs - 1);
    expect(fake.calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(fake.calls).toHaveLength(2);
    await fake.settle(ready("0.3.1"));
    expect(updates.getState()).toMatchObject({
      upToDate: false,
      ready: "0.3.1",
      installing: false,
    });
    expect(fake.calls).toHaveLength(2);
  });

  it("a check the user asks for within the first minute does not install either", async () => {
    const fake = fakeHost();
    const updates = createUpdates(fake.host);
    updates.check();
    await fake.settle(ready("0.3.1"));
    expect(fake.calls).toEqual(["check_for_update"]);
    updates.check();
    await fake.settle(upToDate);
    expect(updates.getState()).toMatchObject({ ready: null, upToDate: true });
  });

  it("stop for good once the host answers off", async () => {
    const fake = fakeHost();
    const updates = createUpdates(fake.host);
    updates.start();
    await fake.settle({ ok: { status: "off" } });
    expect(updates.getState()).toMatchObject({ on: false, checking: false });
    updates.check();
    await vi.advanceTimersByTimeAsync(repeatEveryMs * 3);
    expect(fake.calls).toEqual(["check_for_update"]);
  });

  it("are off outside the desktop app", async () => {
    const fake = fakeHost(false);
    const updates = createUpdates(fake.host);
    updates.start();
    updates.check();
    await vi.advanceTimersByTimeAsync(repeatEveryMs);
    expect(updates.getState().on).toBe(false);
    expect(fake.calls).toEqual([]);
  });
});

describe("failures", () => {
  it("of a check are logged and shown until the next check answers", async () => {
    const fake = fakeHost();
    const updates = createUpdates(fake.host);
    updates.check();
    expect(updates.getState().checking).toBe(true);
    await fake.settle({ error: "Connection refused" });
    expect(console.warn).toHaveBeenCalledWith(
      "Quib could not look for an update",
      "Connection refused",
    );
    expect(updates.getState()).toMatchObject({ checking: false, failed: "check" });
    updates.check();
    await fake.settle({ ok: { status: "ready" } });
    expect(updates.getState()).toMatchObject({ failed: "check", ready: null });
    updates.check();
    await fake.settle(upToDate);
    expect(updates.getState()).toMatchObject({ failed: null, upToDate: true });
  });

  it("of an install are logged and keep the update for another try", async () => {
    const fake = fakeHost();
    const updates = createUpdates(fake.host);
    updates.start();
    await fake.settle(ready("0.3.1"));
    await fake.settle({ error: "the update could not replace /opt/quib/quib" });
    expect(console.warn).toHaveBeenCalledWith(
      "Quib could not install the update",
      "the update could not replace /opt/quib/quib",
    );
    expect(updates.getState()).toMatchObject({
      installing: false,
      failed: "install",
      ready: "0.3.1",
    });
    updates.install();
    expect(updates.getState()).toMatchObject({ installing: true, failed: null });
  });
});

describe("one thing at a time", () => {
  it("no second check or install while a check or an install runs", async () => {
    const fake = fakeHost();
    const updates = createUpdates(fake.host);
    updates.install();
    expect(fake.calls).toEqual([]);
    updates.check();
    updates.check();
    updates.install();
    expect(fake.calls).toEqual(["check_for_update"]);
    await fake.settle(ready("0.3.1"));
    updates.install();
    updates.install();
    updates.check();
    expect(fake.calls).toEqual(["check_for_update", "install_update"]);
  });
});

describe("holds", () => {
  it("last until every release ran; a release counts once", () => {
    const fake = fakeHost();
    const updates = createUpdates(fake.host);
    const seen: boolean[] = [];
    updates.subscribe(() => seen.push(updates.getState().held));
    const first = updates.hold();
    const second = updates.hold();
    first();
    first();
    expect(updates.getState().held).toBe(true);
    const before = updates.getState();
    first();
    expect(updates.getState()).toBe(before);
    second();
    expect(updates.getState().held).toBe(false);
    expect(seen).toEqual([true, false]);
  });
});
