import { describe, expect, it } from "vitest";
import { fakeRequest, flush, person, stopsAfterEach } from "../test/fakeRequest";
import { publishEvent, publishResync } from "./realtime/eventBus";
import { createBlocks } from "./friends/blocks";
import { createUnread, type UnreadRecord } from "./unread";

const created = (roomId: string, seq: number, authorId = "ana", channelId = "c1") => ({
  channelId,
  roomId,
  message: {
    id: `m${seq}`,
    seq,
    author: person(authorId),
    text: "hi",
    sentAt: "2026-01-01T00:00:00Z",
  },
});

const stops = stopsAfterEach();

async function started(rooms: UnreadRecord[] = []) {
  const api = fakeRequest();
  api.answer("GET /api/unread", { rooms });
  api.answer("PUT /api/channels/c1/rooms/r1/read", undefined);
  // The blocks store over an API of its own, so that each test sees the unread requests alone.
  const blocksApi = fakeRequest();
  blocksApi.answer("GET /api/blocks", { blocks: [{ user: person("bo") }] });
  blocksApi.answer("DELETE /api/blocks/bo", undefined);
  const blocks = createBlocks({ request: blocksApi.request, friends: { apply: () => {} } });
  const unread = createUnread({ request: api.request, signedInUserId: () => "me", blocks });
  // In the signed-in modules' order: unread with the channels, blocks later.
  stops.push(unread.start(), blocks.start());
  await flush();
  return { api, unread, blocks };
}

const record = (roomId: string, readSeq: number, lastSeq: number, channelId = "c1") => ({
  channelId,
  roomId,
  readSeq,
  lastSeq,
});

describe("unread", () => {
  it("records messages of others: a new record, then a higher lastSeq only", async () => {
    const { unread } = await started();
    publishEvent("message.created", created("r1", 5));
    expect(unread.unreadRooms()).toEqual([record("r1", 4, 5)]);
    publishEvent("message.created", created("r1", 6));
    publishEvent("message.created", created("r1", 6));
    publishEvent("message.created", created("r2", 1, "ana", "c2"));
    expect(unread.unreadRooms()).toEqual([record("r1", 4, 6), record("r2", 0, 1, "c2")]);
  });

  it.each([
    {
      what: "the user's own message at the newest end",
      event: () => publishEvent("message.created", created("r1", 9, "me")),
      left: [],
    },
    {
      what: "the user's own message before the end",
      event: () => publishEvent("message.created", created("r1", 7, "me")),
      left: [record("r1", 7, 9)],
    },
    {
      what: "a read below the read position",
      event: () => publishEvent("room.read", { roomId: "r1", seq: 3 }),
      left: [record("r1", 5, 9)],
    },
    {
      what: "a read up to the end",
      event: () => publishEvent("room.read", { roomId: "r1", seq: 9 }),
      left: [],
    },
    {
      what: "a read past the end",
      event: () => publishEvent("room.read", { roomId: "r1", seq: 12 }),
      left: [],
    },
    {
      what: "the room deleted",
      event: () => publishEvent("room.deleted", { channelId: "c1", id: "r1" }),
      left: [],
    },
  ])("$what", async ({ event, left }) => {
    const { unread } = await started([record("r1", 5, 9)]);
    const before = unread.snapshot();
    event();
    expect(unread.unreadRooms()).toEqual(left);
    if (left.length && left[0]!.readSeq === 5) expect(unread.snapshot()).toBe(before);
  });

  it("marks a message in the room being read as read at once and sends the position", async () => {
    const { api, unread } = await started();
    unread.setReadingRoom("r1");
    publishEvent("message.created", created("r1", 4));
    expect(unread.unreadRooms()).toEqual([]);
    await flush(); // the first mark goes out at once, on the next turn
    expect(api.calls.at(-1)).toEqual({
      line: "PUT /api/channels/c1/rooms/r1/read",
      body: { seq: 4 },
    });
  });

  it("forgets a channel's records, and reloads on resync", async () => {
    const { api, unread } = await started([record("r1", 1, 2), record("r9", 1, 2, "c9")]);
    unread.forgetChannelUnread("c1");
    expect(unread.unreadRooms()).toEqual([record("r9", 1, 2, "c9")]);
    api.calls.length = 0;
    publishResync();
    await flush();
    expect(api.lines()).toEqual(["GET /api/unread"]);
  });

  it("counts no message of a blocked person, and reloads when the blocked set changes", async () => {
    const { api, unread, blocks } = await started();
    publishEvent("message.created", created("r1", 3, "bo"));
    expect(unread.unreadRooms()).toEqual([]);
    api.calls.length = 0;
    await blocks.unblockUser("bo");
    await flush();
    expect(api.lines()).toEqual(["GET /api/unread"]);
    publishEvent("message.created", created("r1", 4, "bo"));
    expect(unread.unreadRooms()).toEqual([record("r1", 3, 4)]);
  });
});
