import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../api";
import { connected, expectNextAttemptAfter, fakeWorld, settle } from "../../test/fakeRealtimeWorld";
import type { ConnectionStatus } from "./connection";

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("frame acceptance", () => {
  it("ignores frames it does not accept without closing", async () => {
    const world = fakeWorld();
    await connected(world);
    world.socket.frame("{oops");
    world.socket.frame({ type: "message.created" });
    world.socket.frame({ type: "room.read", data: { roomId: "r1", seq: 2 } });
    expect(world.log).toEqual(["resync", "event room.read"]);
    expect(world.socket.closed).toBe(false);
  });

  it("drops a malformed payload before any callback and reports it once per type", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const world = fakeWorld();
    await connected(world);
    const ana = { id: "u1", username: "ana", nickname: null, avatarUrl: null, deleted: false };
    world.socket.frame({ type: "user.updated", data: { id: "u1" } });
    world.socket.frame({ type: "user.updated", data: { ...ana, deleted: "no" } });
    world.socket.frame({ type: "email.updated", data: { address: 1, pendingAddress: null } });
    world.socket.frame({ type: "user.updated", data: ana });
    expect(world.log).toEqual(["resync", "event user.updated"]);
    expect(error.mock.calls.map((call) => call[0])).toEqual([
      "the service sent a malformed user.updated event; such events are dropped",
      "the service sent a malformed email.updated event; such events are dropped",
    ]);
    expect(world.socket.closed).toBe(false);
    error.mockRestore();
  });
});

describe("ready, pings and resync", () => {
  it.each([
    { pingInterval: undefined, period: 30000 },
    { pingInterval: 500, period: 30000 },
    { pingInterval: "2000", period: 30000 },
    { pingInterval: null, period: 30000 },
    { pingInterval: 1000, period: 1000 },
    { pingInterval: 12345, period: 12345 },
  ])(
    "a ping interval of $pingInterval pings every $period ms",
    async ({ pingInterval, period }) => {
      const world = fakeWorld();
      await connected(world, pingInterval);
      await vi.advanceTimersByTimeAsync(period - 1);
      expect(world.socket.sent).toEqual([]);
      await vi.advanceTimersByTimeAsync(1);
      expect(world.socket.sent).toEqual(['{"type":"ping"}']);
      world.socket.frame({ type: "pong" });
      await vi.advanceTimersByTimeAsync(period);
      expect(world.socket.sent).toHaveLength(2);
      expect(world.socket.closed).toBe(false);
    },
  );

  it("resyncs on every ready before the events that follow it", async () => {
    const world = fakeWorld();
    await connected(world);
    const user = { id: "u3", username: "cy", nickname: null, avatarUrl: null, deleted: false };
    world.socket.frame({ type: "friend.added", data: { user, since: "2026-01-01T00:00:00.000Z" } });
    world.socket.closedByService(1006);
    await vi.advanceTimersByTimeAsync(1000);
    world.socket.ready();
    world.socket.frame({ type: "presence.updated", data: { userId: "u2", online: true } });
    expect(world.log).toEqual(["resync", "event friend.added", "resync", "event presence.updated"]);
  });

  it("merges resync frames into one resync, within 5000 ms of the last", async () => {
    const world = fakeWorld();
    await connected(world);
    world.log.length = 0;
    world.random = 0.999;
    for (let frame = 0; frame < 3; frame += 1) {
      world.socket.frame({ type: "resync" });
      await vi.advanceTimersByTimeAsync(400);
    }
    await vi.advanceTimersByTimeAsync(4995 - 400 - 1);
    expect(world.log).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(world.log).toEqual(["resync"]);
    await vi.advanceTimersByTimeAsync(10000);
    expect(world.log).toEqual(["resync"]);
  });

  it("drops the socket when a ping goes unanswered for a period", async () => {
    const world = fakeWorld();
    await connected(world, 1000);
    await vi.advanceTimersByTimeAsync(1000);
    expect(world.socket.closed).toBe(false);
    await vi.advanceTimersByTimeAsync(1000);
    expect(world.socket.closed).toBe(true);
    expect(world.socket.onClose).toBeNull();
    await expectNextAttemptAfter(world, 750);
  });
});

describe("reconnection", () => {
  it("backs off by attempt, with jitter", async () => {
    const world = fakeWorld();
    await connected(world);
    for (let attempt = 0; attempt < 7; attempt += 1) {
      world.tickets.push(() => Promise.reject(new TypeError("Failed to fetch")));
    }
    // The lowest jitter on even attempts, the highest on odd ones; each failed ticket draws the next.
    const windows = [
      { random: 0, wait: 500 },
      { random: 0.998, wait: 1998 },
      { random: 0, wait: 2000 },
      { random: 0.998, wait: 7992 },
      { random: 0, wait: 8000 },
      { random: 0.998, wait: 29970 },
      { random: 0, wait: 15000 },
    ];
    world.random = windows[0]!.random;
    world.socket.closedByService(1006);
    for (let attempt = 0; attempt < windows.length; attempt += 1) {
      world.random = windows[attempt + 1]?.random ?? 0;
      await expectNextAttemptAfter(world, windows[attempt]!.wait);
    }
  });

  it("after a pong waits 500 to 1000 ms again", async () => {
    const world = fakeWorld();
    await connected(world);
    world.tickets.push(() => Promise.reject(new TypeError("offline")));
    world.tickets.push(() => Promise.reject(new TypeError("offline")));
    world.socket.closedByService(1006);
    await expectNextAttemptAfter(world, 750);
    await expectNextAttemptAfter(world, 1500);
    await expectNextAttemptAfter(world, 3000);
    await settle();
    world.socket.ready();
    world.socket.frame({ type: "pong" });
    world.random = 0.998;
    world.socket.closedByService(1006);
    await expectNextAttemptAfter(world, 999);
  });

  it("holds a ticket refusal's Retry-After against retry now and coming online", async () => {
    const world = fakeWorld();
    world.random = 0;
    world.tickets.push(() => Promise.reject(new ApiError(429, "rate_limited", "wait", 20, null)));
    world.connection.start();
    await settle();
    for (const step of [1, 10000, 9998]) {
      await vi.advanceTimersByTimeAsync(step);
      world.connection.retryNow();
      for (const handler of world.online) handler();
    }
    expect(world.ticketTimes).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(world.ticketTimes).toHaveLength(2);
    expect(world.ticketTimes[1]! - world.ticketTimes[0]!).toBe(20000);
  });

  it("retry now and coming online end a pending wait at once", async () => {
    const world = fakeWorld();
    await connected(world);
    world.socket.closedByService(1006);
    world.connection.retryNow();
    expect(world.ticketTimes).toHaveLength(2);
    await settle();
    world.socket.closedByService(1006);
    for (const handler of world.online) handler();
    expect(world.ticketTimes).toHaveLength(3);
    await settle();
    world.connection.retryNow();
    expect(world.ticketTimes).toHaveLength(3);
  });

  it("treats a first 4401 as a reason to check at once, and a second one as a loss", async () => {
    const world = fakeWorld();
    await connected(world);
    world.socket.frame({ type: "pong" });
    world.socket.closedByService(4401);
    await expectNextAttemptAfter(world, 0);
    await settle();
    world.socket.closedByService(4401);
    await expectNextAttemptAfter(world, 1500);
  });

  it("stops for good and signs out when the ticket is refused with 401", async () => {
    const world = fakeWorld();
    await connected(world);
    world.tickets.push(() => Promise.reject(new ApiError(401, "unauthorized", "no", null, null)));
    world.socket.closedByService(4401);
    await settle();
    expect(world.log.at(-1)).toBe("signed out");
    expect(world.online.size + world.offline.size).toBe(0);
    await vi.advanceTimersByTimeAsync(120000);
    expect(world.ticketTimes).toHaveLength(2);
    expect(world.log.filter((entry) => entry === "signed out")).toHaveLength(1);
  });

  it("retries when the socket cannot be created", async () => {
    const world = fakeWorld();
    world.createFails = true;
    world.connection.start();
    await settle();
    world.createFails = false;
    await expectNextAttemptAfter(world, 750);
    expect(world.sockets).toHaveLength(1);
  });

  it("closes a live socket when going offline, and keeps a pending wait", async () => {
    const world = fakeWorld();
    await connected(world);
    for (const handler of world.offline) handler();
    expect(world.socket.closed).toBe(true);
    await vi.advanceTimersByTimeAsync(300);
    for (const handler of world.offline) handler();
    await expectNextAttemptAfter(world, 450);
  });

  it("throws away a ticket that arrives after stop", async () => {
    const world = fakeWorld();
    let answerTicket: (ticket: string) => void = () => {};
    world.tickets.push(() => new Promise((resolve) => (answerTicket = resolve)));
    world.connection.start();
    world.connection.stop();
    answerTicket("late");
    await vi.advanceTimersByTimeAsync(60000);
    expect(world.sockets).toEqual([]);
    expect(world.statuses).toEqual([]);
  });
});

describe("status", () => {
  const status = (state: ConnectionStatus["state"], stalled: boolean) => ({ state, stalled });

  it("is stalled only after 5000 ms without a connection, never straight from connected", async () => {
    const world = fakeWorld();
    world.tickets.push(() => Promise.reject(new TypeError("offline")));
    world.connection.start();
    await vi.advanceTimersByTimeAsync(4999);
    expect(world.statuses).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(world.statuses).toEqual([status("connecting", true)]);
    world.socket.ready();
    // Further losses while reconnecting keep the stall timer of the first one.
    world.tickets.push(() => Promise.reject(new TypeError("offline")));
    world.tickets.push(() => Promise.reject(new TypeError("offline")));
    world.socket.closedByService(1006);
    await vi.advanceTimersByTimeAsync(4999);
    expect(world.ticketTimes.length).toBeGreaterThanOrEqual(4);
    expect(world.statuses.at(-1)).toEqual(status("reconnecting", false));
    await vi.advanceTimersByTimeAsync(1);
    expect(world.statuses).toEqual([
      status("connecting", true),
      status("connected", false),
      status("reconnecting", false),
      status("reconnecting", true),
    ]);
  });
});
