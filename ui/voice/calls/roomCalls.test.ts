import { describe, expect, it } from "vitest";
import { fakeRequest, flush, person, stopsAfterEach } from "../../test/fakeRequest";
import { publishEvent, publishResync } from "../../core/realtime/eventBus";
import type { RealtimeEvent } from "../../core/realtime/events";
import { createRoomCalls } from "./roomCalls";
import type { RoomCall } from "./records";

const stops = stopsAfterEach();
const call = (roomId: string, channelId: string, userIds: string[]): RoomCall => ({
  roomId,
  channelId,
  userIds,
});

// Two rooms of channel c1 with calls, one of c2; the user is "me".
const loaded = [
  call("r1", "c1", ["ana", "bo"]),
  call("r2", "c1", ["cy"]),
  call("r3", "c2", ["bo"]),
];

async function started(calls: RoomCall[] = loaded) {
  const api = fakeRequest();
  api.answer("GET /api/calls", { calls });
  const store = createRoomCalls({ request: api.request, signedInUserId: () => "me" });
  let notified = 0;
  store.subscribe(() => (notified += 1));
  stops.push(store.start());
  await flush();
  return { api, store, notified: () => notified };
}

const rooms = (store: ReturnType<typeof createRoomCalls>) =>
  Object.fromEntries([...store.roomCalls()].map(([id, record]) => [id, record.userIds]));

const channel = { id: "c1", name: "C", iconUrl: null, ownerId: "me" };
const member = (id: string) => ({
  user: person(id),
  role: "member",
  joinedAt: "2026-01-01T00:00:00.000Z",
});

describe("room calls: events", () => {
  it.each<[string, RealtimeEvent[], Record<string, string[]>]>([
    [
      "a call that fills",
      [{ type: "call.updated", data: call("r4", "c2", ["me"]) }],
      { r1: ["ana", "bo"], r2: ["cy"], r3: ["bo"], r4: ["me"] },
    ],
    [
      "a call that changes",
      [{ type: "call.updated", data: call("r1", "c1", ["bo"]) }],
      { r1: ["bo"], r2: ["cy"], r3: ["bo"] },
    ],
    [
      "a call that empties",
      [{ type: "call.updated", data: call("r2", "c1", []) }],
      { r1: ["ana", "bo"], r3: ["bo"] },
    ],
    [
      "a deleted room",
      [{ type: "room.deleted", data: { channelId: "c1", id: "r1" } }],
      { r2: ["cy"], r3: ["bo"] },
    ],
    ["a deleted channel", [{ type: "channel.deleted", data: { id: "c1" } }], { r3: ["bo"] }],
    [
      "the user leaving a channel",
      [{ type: "member.removed", data: { channelId: "c1", userId: "me" } }],
      { r3: ["bo"] },
    ],
  ])("applies %s", async (_, events, expected) => {
    const { store, notified } = await started();
    for (const event of events) publishEvent(event.type, event.data as never);
    expect(rooms(store)).toEqual(expected);
    expect(notified()).toBe(2);
  });

  it.each<[string, RealtimeEvent]>([
    ["an empty call of a room without one", { type: "call.updated", data: call("r9", "c1", []) }],
    [
      "a deleted room without a call",
      { type: "room.deleted", data: { channelId: "c1", id: "r9" } },
    ],
    ["a deleted channel without calls", { type: "channel.deleted", data: { id: "c9" } }],
    [
      "another user leaving a channel",
      { type: "member.removed", data: { channelId: "c1", userId: "ana" } },
    ],
  ])("keeps the same map and notifies nobody on %s", async (_, event) => {
    const { store, notified } = await started();
    const before = store.roomCalls();
    publishEvent(event.type, event.data as never);
    expect(store.roomCalls()).toBe(before);
    expect(notified()).toBe(1);
  });

  it("reloads when the user joins a channel and on resync, not when someone else joins", async () => {
    const { api, store } = await started();
    publishEvent("member.added", { channel, member: member("ana") } as never);
    expect(api.lines()).toEqual(["GET /api/calls"]);
    api.answer("GET /api/calls", { calls: [call("r5", "c5", ["dee"])] });
    publishEvent("member.added", { channel, member: member("me") } as never);
    await flush();
    expect(rooms(store)).toEqual({ r5: ["dee"] });
    publishResync();
    await flush();
    expect(api.lines()).toEqual(["GET /api/calls", "GET /api/calls", "GET /api/calls"]);
  });

  it("applies an event that comes during a reload to the older answer", async () => {
    const { api, store } = await started();
    api.hold();
    publishResync();
    publishEvent("call.updated", call("r1", "c1", []));
    api.release(0, { calls: loaded });
    await flush();
    expect(rooms(store)).toEqual({ r2: ["cy"], r3: ["bo"] });
  });
});

describe("room calls: readers and lifecycle", () => {
  it("finds the users of a room, the same empty list for a room without a call, and a user's call", async () => {
    const { store } = await started();
    expect(store.roomCallUsers("r1")).toEqual(["ana", "bo"]);
    const none = store.roomCallUsers("r9");
    expect(none).toEqual([]);
    expect(store.roomCallUsers("r8")).toBe(none);
    expect(store.roomCallOfUser("bo")?.roomId).toBe("r1");
    expect(store.roomCallOfUser("dee")).toBeNull();
  });

  it("stops back to an empty loading map and drops an answer still in flight", async () => {
    const api = fakeRequest();
    api.hold();
    const store = createRoomCalls({ request: api.request, signedInUserId: () => "me" });
    const stop = store.start();
    stop();
    api.release(0, { calls: loaded });
    await flush();
    expect(store.roomCallsState()).toEqual({ status: "loading", value: new Map() });
    publishEvent("call.updated", call("r1", "c1", ["ana"]));
    publishEvent("member.added", { channel, member: member("me") } as never);
    expect(store.roomCalls().size).toBe(0);
    expect(api.lines()).toEqual(["GET /api/calls"]);
  });

  it("fails a first load that is no list of calls, and keeps the map when a later load fails", async () => {
    const api = fakeRequest();
    api.answer("GET /api/calls", { calls: [{ roomId: "r1" }] });
    const store = createRoomCalls({ request: api.request, signedInUserId: () => "me" });
    stops.push(store.start());
    await flush();
    expect(store.roomCallsState().status).toBe("failed");
    api.answer("GET /api/calls", { calls: loaded });
    publishResync();
    await flush();
    api.answer("GET /api/calls", new Error("offline"));
    publishResync();
    await flush();
    expect(store.roomCallsState().status).toBe("ready");
    expect(store.roomCalls().size).toBe(3);
  });
});
