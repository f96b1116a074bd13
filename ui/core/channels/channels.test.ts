import { describe, expect, it, vi } from "vitest";
import { fakeRequest, flush, person, stopsAfterEach } from "../../test/fakeRequest";
import { ApiError } from "../api";
import { createRoomConversations } from "../conversations/roomConversations";
import { publishEvent, publishResync } from "../realtime/eventBus";
import { createUnread } from "../unread";
import { createChannels } from "./channels";
import type { Channel, Member, Room } from "./records";
import { reorderKind } from "./roomOrder";

const member = (id: string, role: Member["role"] = "member"): Member => ({
  user: person(id),
  role,
});
const channel = (id: string): Channel => ({ id, name: `Channel ${id}` });
const room = (id: string, kind: Room["kind"] = "text", channelId = "c1"): Room => ({
  id,
  channelId,
  kind,
  name: id,
});
const message = (seq: number, authorId = "other") => ({
  id: `m${seq}`,
  seq,
  author: person(authorId),
  text: "hi",
  sentAt: "2026-01-01T00:00:00.000Z",
});

const stops = stopsAfterEach();

// The channels module with its own unread store and room logs over a fake API: two channels,
// c1 with members and rooms loaded.
async function started() {
  const api = fakeRequest();
  api.answer("GET /api/channels", { channels: [channel("c1"), channel("c2")] });
  api.answer("GET /api/channels/c1/members", { members: [member("me", "admin"), member("ana")] });
  api.answer("GET /api/channels/c1/rooms", {
    rooms: [room("voice1", "voice"), room("general"), room("random")],
  });
  api.answer("GET /api/unread", {
    rooms: [{ channelId: "c1", roomId: "general", readSeq: 1, lastSeq: 3 }],
  });
  api.answer("GET /api/channels/c1/rooms/general/messages?limit=50", {
    messages: [message(1), message(2), message(3)],
  });
  const signedInUserId = () => "me";
  const unread = createUnread({ request: api.request, signedInUserId });
  const roomLogs = createRoomConversations(api.request);
  const channels = createChannels({ request: api.request, signedInUserId, unread, roomLogs });
  stops.push(channels.start());
  stops.push(channels.members.follow("c1"), channels.rooms.follow("c1"));
  stops.push(roomLogs.registry.follow("general", "c1"));
  await flush();
  return { api, channels, unread, roomLogs };
}

const ids = (list: readonly { id: string }[]) => list.map((entry) => entry.id);
const memberIds = (list: readonly Member[]) => list.map((entry) => entry.user.id);

describe("channels: events", () => {
  it("loads the list and applies channel events once, leaving the value when nothing changed", async () => {
    const { channels } = await started();
    expect(channels.channelsState()).toEqual({
      status: "ready",
      value: [channel("c1"), channel("c2")],
    });
    publishEvent("channel.created", channel("c3"));
    const afterCreate = channels.channelsState();
    publishEvent("channel.created", channel("c3"));
    publishEvent("channel.updated", channel("c9")); // not in the list: not added
    publishEvent("channel.updated", channel("c1")); // the same name
    publishEvent("member.added", { channel: channel("c2"), member: member("me") });
    expect(channels.channelsState()).toBe(afterCreate);
    expect(ids(afterCreate.value)).toEqual(["c1", "c2", "c3"]);
    publishEvent("channel.updated", { id: "c2", name: "Renamed" });
    expect(channels.channelsState().value[1]).toEqual({ id: "c2", name: "Renamed" });
    publishEvent("member.added", { channel: channel("c5"), member: member("me") }); // joined
    expect(ids(channels.channelsState().value)).toEqual(["c1", "c2", "c3", "c5"]);
  });

  it("applies member events to loaded channels only", async () => {
    const { channels } = await started();
    publishEvent("member.added", { channel: channel("c1"), member: member("bo") });
    const added = channels.members.state("c1");
    publishEvent("member.added", { channel: channel("c1"), member: member("bo") });
    publishEvent("member.added", { channel: channel("c2"), member: member("bo") }); // not loaded
    expect(channels.members.state("c1")).toBe(added);
    expect(memberIds(added.value)).toEqual(["me", "ana", "bo"]);
    expect(channels.members.state("c2").status).toBe("loading");
    publishEvent("member.updated", { channelId: "c1", member: member("ana", "admin") });
    publishEvent("user.updated", { ...person("bo"), nickname: "Bo" });
    publishEvent("member.removed", { channelId: "c1", userId: "me-not" });
    const value = channels.members.state("c1").value;
    expect(value.map((entry) => [entry.user.id, entry.role, entry.user.nickname])).toEqual([
      ["me", "admin", null],
      ["ana", "admin", null],
      ["bo", "member", "Bo"],
    ]);
    expect(channels.myRole(value)).toBe("admin");
    publishEvent("member.removed", { channelId: "c1", userId: "ana" });
    expect(memberIds(channels.members.state("c1").value)).toEqual(["me", "bo"]);
  });

  it("forgets a channel the user was removed from: list, members, rooms, logs and unread", async () => {
    const { channels, unread, roomLogs } = await started();
    expect(roomLogs.registry.state("general").messages).toHaveLength(3);
    expect(unread.unreadRooms()).toHaveLength(1);
    publishEvent("member.removed", { channelId: "c1", userId: "me" });
    expect(ids(channels.channelsState().value)).toEqual(["c2"]);
    expect(channels.members.state("c1").status).toBe("loading");
    expect(channels.rooms.state("c1").status).toBe("loading");
    expect(roomLogs.registry.get("general")).toBeUndefined();
    expect(unread.unreadRooms()).toEqual([]);
  });

  it("keeps rooms text before voice through creation, moves and deletion", async () => {
    const { channels } = await started();
    const rooms = () => ids(channels.rooms.state("c1").value);
    expect(rooms()).toEqual(["general", "random", "voice1"]);
    publishEvent("room.created", room("news"));
    publishEvent("room.created", room("news"));
    expect(rooms()).toEqual(["general", "random", "news", "voice1"]);
    publishEvent("room.moved", { channelId: "c1", kind: "text", roomIds: ["news", "general"] });
    expect(rooms()).toEqual(["news", "general", "random", "voice1"]);
    const moved = channels.rooms.state("c1");
    publishEvent("room.moved", {
      channelId: "c1",
      kind: "text",
      roomIds: ["news", "general", "random"],
    });
    expect(channels.rooms.state("c1")).toBe(moved);
    publishEvent("room.deleted", { channelId: "c1", id: "general" });
    expect(rooms()).toEqual(["news", "random", "voice1"]);
  });

  it("reloads the list, the watched members and rooms on resync", async () => {
    const { api } = await started();
    api.calls.length = 0;
    publishResync();
    await flush();
    expect(api.lines().sort()).toEqual(
      [
        "GET /api/channels",
        "GET /api/channels/c1/members",
        "GET /api/channels/c1/rooms",
        "GET /api/channels/c1/rooms/general/messages?limit=100&after=3",
        "GET /api/unread",
      ].sort(),
    );
  });

  it("starts over with a loading list when stopped, and notifies", async () => {
    const { channels } = await started();
    const notified = vi.fn();
    channels.subscribeChannels(notified);
    stops.shift()!();
    expect(channels.channelsState()).toEqual({ status: "loading", value: [] });
    expect(notified).toHaveBeenCalled();
    publishEvent("channel.created", channel("c3"));
    expect(channels.channelsState().value).toEqual([]);
  });
});

describe("channels: operations", () => {
  it("changes the stores only after the service answered, and nothing when it refused", async () => {
    const { api, channels } = await started();
    api.answer(
      "DELETE /api/channels/c1/members/me",
      new ApiError(409, "last_admin", "No.", null, {}),
    );
    await expect(channels.leaveChannel("c1")).rejects.toMatchObject({ code: "last_admin" });
    expect(ids(channels.channelsState().value)).toEqual(["c1", "c2"]);

    api.answer("POST /api/channels", { channel: channel("c3") });
    expect(await channels.createChannel("Three")).toEqual(channel("c3"));
    expect(api.calls.at(-1)!.body).toEqual({ name: "Three" });
    api.answer("PUT /api/channels/c1/rooms/random/position", {
      kind: "text",
      roomIds: ["random", "general"],
    });
    await channels.moveRoom(room("random"), 0);
    expect(ids(channels.rooms.state("c1").value)).toEqual(["random", "general", "voice1"]);
    api.answer("POST /api/invites/accept", { channel: channel("c4") });
    await channels.acceptInviteCode("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    api.answer("DELETE /api/channels/c2", undefined);
    await channels.deleteChannel("c2");
    expect(ids(channels.channelsState().value)).toEqual(["c1", "c3", "c4"]);
  });

  it("encodes ids in paths", async () => {
    const { api, channels } = await started();
    api.answer("DELETE /api/channels/c1/members/a%2Fb%3F", undefined);
    await channels.removeMember("c1", "a/b?");
    expect(api.lines().at(-1)).toBe("DELETE /api/channels/c1/members/a%2Fb%3F");
  });
});

describe("channels shared with a user", () => {
  it("combines the user's channels with the shared ids and follows that user's membership", async () => {
    const { api, channels } = await started();
    api.answer("GET /api/channels?member=ana", { channels: [channel("c1")] });
    const seen: string[] = [];
    const stop = channels.watchSharedChannels("ana", (state) =>
      seen.push(`${state.status} ${ids(state.value).join(",")}`),
    );
    await flush();
    publishEvent("member.added", { channel: channel("c2"), member: member("ana") });
    publishEvent("member.removed", { channelId: "c1", userId: "ana" });
    stop();
    publishEvent("member.added", { channel: channel("c1"), member: member("ana") });
    expect(seen).toEqual(["loading ", "ready c1", "ready c1,c2", "ready c2"]);
  });
});

describe("room order", () => {
  const rooms = [room("a"), room("b"), room("c"), room("v1", "voice"), room("v2", "voice")];
  it.each([
    { kind: "text", order: ["c", "a", "b"], expected: ["c", "a", "b", "v1", "v2"] },
    { kind: "text", order: ["b"], expected: ["b", "a", "c", "v1", "v2"] }, // unlisted keep order
    { kind: "voice", order: ["v2", "v1"], expected: ["a", "b", "c", "v2", "v1"] },
    { kind: "text", order: ["unknown", "c"], expected: ["c", "a", "b", "v1", "v2"] },
  ] as const)("moving $kind to $order", ({ kind, order, expected }) => {
    expect(ids(reorderKind(rooms, kind, order))).toEqual(expected);
  });
  it("gives the same list when the order is the current one", () => {
    expect(reorderKind(rooms, "text", ["a", "b", "c"])).toBe(rooms);
  });
});
