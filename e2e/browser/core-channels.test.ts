// The client core's channels, room message logs, unread and presence in Chromium: two signed-in
// users in two pages against the real service and its realtime sockets.
import { describe, expect, it } from "vitest";
import { peopleInCorePages, type Person } from "../lib/corePeople";

// Sends from one test user come fast; the send limit is the service's to test.
const signedIn = peopleInCorePages("chan", ["--rate-limit", "message-send=100000/60"]);

// An admin's channel with a text room that `others` joined by link.
async function sharedChannel(admin: Person, ...others: Person[]) {
  const { channelId, roomId, code } = await admin.page.evaluate(async () => {
    const { channels } = window.quibCore.channels;
    const channel = await channels.createChannel("Shared");
    const room = await channels.createRoom(channel.id, "text", "general");
    const { code } = await channels.createInvite(channel.id, 3600, 0);
    return { channelId: channel.id, roomId: room.id, code };
  });
  for (const other of others)
    await other.page.evaluate(
      (invite) => window.quibCore.channels.channels.acceptInviteCode(invite),
      code,
    );
  return { channelId, roomId };
}

// Opens the room's log in the page, as a view would.
async function openLog(person: Person, channelId: string, roomId: string) {
  await person.page.evaluate(
    ([channel, room]) => {
      window.quibCore.roomConversations.roomConversations.registry.follow(room!, channel!);
    },
    [channelId, roomId],
  );
}

const logSeqs = (person: Person, roomId: string) =>
  person.page.evaluate(
    (room) =>
      window.quibCore.roomConversations.roomConversations.registry
        .state(room)
        .messages.map((message) => message.seq),
    roomId,
  );

async function send(person: Person, channelId: string, roomId: string, count: number) {
  await person.page.evaluate(
    async ([channel, room, total]) => {
      const path = `/api/channels/${channel}/rooms/${room}/messages`;
      for (let index = 0; index < Number(total); index += 1)
        await window.quibCore.api.apiRequest("POST", path, {
          text: `message ${index}`,
          nonce: crypto.randomUUID(),
        });
    },
    [channelId, roomId, String(count)],
  );
}

const eventually = <T>(read: () => Promise<T>, expected: T, timeout = 10_000) =>
  expect.poll(read, { timeout }).toEqual(expected);

describe("room message logs between two users", () => {
  it("shows a sent message once in the other's open log", async () => {
    const [ana, bo] = [await signedIn(), await signedIn()];
    const { channelId, roomId } = await sharedChannel(ana, bo);
    await openLog(bo, channelId, roomId);
    await eventually(() => logSeqs(bo, roomId), []);
    await ana.page.evaluate(
      ([channel, room]) => {
        const { registry } = window.quibCore.roomConversations.roomConversations;
        registry.follow(room!, channel!);
        return new Promise<void>((resolve) => {
          const stop = registry.subscribe(() => {
            if (registry.state(room!).status !== "ready") return;
            stop();
            registry.get(room!)!.send("hello there");
            resolve();
          });
        });
      },
      [channelId, roomId],
    );
    await eventually(() => logSeqs(bo, roomId), [1]);
    await eventually(() => logSeqs(ana, roomId), [1]);
    expect(
      await ana.page.evaluate(
        (room) => window.quibCore.roomConversations.roomConversations.registry.state(room).pending,
        roomId,
      ),
    ).toEqual([]);
  });

  it("brings back 250 messages sent while the socket was offline, in order", async () => {
    const [ana, bo] = [await signedIn(), await signedIn()];
    const { channelId, roomId } = await sharedChannel(ana, bo);
    await send(ana, channelId, roomId, 1);
    await openLog(bo, channelId, roomId);
    await eventually(() => logSeqs(bo, roomId), [1]);
    await bo.context.setOffline(true);
    await send(ana, channelId, roomId, 250);
    await bo.context.setOffline(false);
    // More than a catch-up holds: the log starts over at the newest page.
    await eventually(
      () => logSeqs(bo, roomId),
      Array.from({ length: 50 }, (_, index) => 202 + index),
      30_000,
    );
  });
});

describe("channels, unread and presence between two users", () => {
  it("marks unread rooms and clears them when read", async () => {
    const [ana, bo] = [await signedIn(), await signedIn()];
    const { channelId, roomId } = await sharedChannel(ana, bo);
    await send(ana, channelId, roomId, 3);
    const unreadOf = (person: Person) =>
      person.page.evaluate(() => window.quibCore.unread.unreadRooms());
    await eventually(() => unreadOf(bo), [{ channelId, roomId, readSeq: 0, lastSeq: 3 }]);
    expect(await unreadOf(ana)).toEqual([]);
    await bo.page.evaluate(
      ([channel, room]) => window.quibCore.unread.markRoomRead(channel!, room!, 3),
      [channelId, roomId],
    );
    expect(await unreadOf(bo)).toEqual([]);
    // The service keeps it: a fresh load after a reload of the store shows nothing unread.
    await eventually(
      () => bo.page.evaluate(() => window.quibCore.api.apiRequest("GET", "/api/unread")),
      { rooms: [] },
    );
  });

  it("forgets a channel its admin deleted, with its rooms, logs and unread marks", async () => {
    const [ana, bo] = [await signedIn(), await signedIn()];
    const { channelId, roomId } = await sharedChannel(ana, bo);
    await send(ana, channelId, roomId, 2);
    await openLog(bo, channelId, roomId);
    await bo.page.evaluate((channel) => {
      const { channels } = window.quibCore.channels;
      channels.rooms.follow(channel);
    }, channelId);
    await eventually(() => logSeqs(bo, roomId), [1, 2]);
    await ana.page.evaluate(
      (channel) => window.quibCore.channels.channels.deleteChannel(channel),
      channelId,
    );
    const left = () =>
      bo.page.evaluate(
        ([channel, room]) => {
          const { channels, roomConversations, unread } = window.quibCore;
          return {
            channels: channels.channels.channelsState().value.map((entry) => entry.id),
            rooms: channels.channels.rooms.state(channel!).status,
            log: roomConversations.roomConversations.registry.get(room!) !== undefined,
            unread: unread.unreadRooms().length,
          };
        },
        [channelId, roomId],
      );
    await eventually(left, { channels: [], rooms: "loading", log: false, unread: 0 });
  });

  it("shows the other online while they are connected, and offline 10 s after they close", async () => {
    const [ana, bo] = [await signedIn(), await signedIn()];
    await sharedChannel(ana, bo);
    const online = () => ana.page.evaluate((id) => window.quibCore.presence.isOnline(id), bo.id);
    await eventually(online, true);
    await bo.context.close();
    const closedAt = Date.now();
    await eventually(online, false, 20_000);
    expect(Date.now() - closedAt).toBeGreaterThanOrEqual(9_000);
  });
});
