import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  connectionStatus,
  retryRealtimeNow,
  startRealtime,
  subscribeConnectionStatus,
  subscribeEvent,
  subscribeResync,
  type ConnectionStatus,
} from ".";
import { fakeWorld, settle } from "../../test/fakeRealtimeWorld";

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("program level", () => {
  it("hands a subscriber the checked payload of its type, and never a malformed one", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const world = fakeWorld();
    const ana = { id: "u1", username: "ana", nickname: null, avatarUrl: null, deleted: false };
    const nicknames: Array<string | null> = [];
    const unsubscribe = subscribeEvent("user.updated", (user) => nicknames.push(user.nickname));
    const stop = startRealtime(() => {}, world.env);
    await settle();
    world.socket.ready();
    world.socket.frame({ type: "user.updated", data: { id: "u1", username: "ana" } });
    world.socket.frame({ type: "user.updated", data: { ...ana, nickname: "Ana" } });
    expect(nicknames).toEqual(["Ana"]);
    stop();
    unsubscribe();
    vi.restoreAllMocks();
  });

  it("feeds the event bus and the status store, and resets the status when stopped", async () => {
    const world = fakeWorld();
    const seen: unknown[] = [];
    const notified: ConnectionStatus[] = [];
    const stopEvents = subscribeEvent("room.read", (data) => seen.push(["first", data]));
    const stopSecond = subscribeEvent("room.read", (data) => seen.push(["second", data]));
    const stopResync = subscribeResync(() => seen.push("resync"));
    const stopStatus = subscribeConnectionStatus(() => notified.push(connectionStatus()));
    const signedOut = vi.fn();

    const stop = startRealtime(signedOut, world.env);
    await settle();
    world.socket.ready();
    const read = { roomId: "r1", seq: 3 };
    world.socket.frame({ type: "room.read", data: read });
    world.socket.frame({ type: "friend.added", data: {} });
    expect(seen).toEqual(["resync", ["first", read], ["second", read]]);
    expect(connectionStatus()).toEqual({ state: "connected", stalled: false });

    world.socket.closedByService(1006);
    retryRealtimeNow();
    expect(world.ticketTimes).toHaveLength(2);

    stop();
    expect(connectionStatus()).toEqual({ state: "connecting", stalled: false });
    expect(notified.map((value) => value.state)).toEqual([
      "connected",
      "reconnecting",
      "connecting",
    ]);
    expect(signedOut).not.toHaveBeenCalled();
    for (const unsubscribe of [stopEvents, stopSecond, stopResync, stopStatus]) unsubscribe();
  });

  it("stops the previous connection when started again", async () => {
    const first = fakeWorld();
    const second = fakeWorld();
    const stopFirst = startRealtime(() => {}, first.env);
    await settle();
    first.socket.ready();
    const stopSecond = startRealtime(() => {}, second.env);
    expect(first.socket.closed).toBe(true);
    expect(connectionStatus()).toEqual({ state: "connecting", stalled: false });
    await settle();
    second.socket.ready();
    stopFirst();
    expect(connectionStatus()).toEqual({ state: "connected", stalled: false });
    stopSecond();
  });
});
