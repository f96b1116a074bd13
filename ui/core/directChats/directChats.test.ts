import { describe, expect, it, vi } from "vitest";
import { fakeRequest, flush, person, stopsAfterEach } from "../../test/fakeRequest";
import { ApiError } from "../api";
import type { Message } from "../conversations/message";
import { publishEvent, publishResync } from "../realtime/eventBus";
import { createDirectChats } from "./directChats";
import { chatUnreadCount, inviteOf, type DirectChat } from "./records";

const message = (seq: number, authorId = "ana", extra: Partial<Message> = {}): Message => ({
  id: `m${seq}`,
  seq,
  author: person(authorId),
  text: `text ${seq}`,
  sentAt: `2026-01-01T00:00:0${seq % 10}.000Z`,
  ...extra,
});
const chat = (userId: string, readSeq: number, lastSeq: number): DirectChat => ({
  user: person(userId),
  readSeq,
  last: {
    seq: lastSeq,
    authorId: userId,
    text: `text ${lastSeq}`,
    sentAt: "2026-01-01T00:00:00.000Z",
  },
});

const stops = stopsAfterEach();

// Chats with Ana (two unread, her log open) and Bo (all read).
async function started() {
  const api = fakeRequest();
  api.answer("GET /api/direct-chats", { chats: [chat("ana", 1, 3), chat("bo", 5, 5)] });
  api.answer("GET /api/direct-chats/ana/messages?limit=50", {
    messages: [message(1), message(2), message(3)],
  });
  api.answer("PUT /api/direct-chats/ana/read", undefined);
  const chats = createDirectChats({ request: api.request, signedInUserId: () => "me" });
  stops.push(chats.start());
  stops.push(chats.logs.follow("ana", "ana"));
  await flush();
  return { api, chats };
}

// A short form of the list: each chat as "id readSeq/lastSeq".
const shown = (chats: readonly DirectChat[]) =>
  chats.map((entry) => `${entry.user.id} ${entry.readSeq}/${entry.last.seq}`);

describe("direct chats: events", () => {
  it.each([
    {
      what: "a first message from someone without a chat counts one unread",
      event: () =>
        publishEvent("directMessage.created", { user: person("cy"), message: message(7, "cy") }),
      list: ["cy 6/7", "ana 1/3", "bo 5/5"],
    },
    {
      what: "a message the user sent from another device moves the chat and counts nothing",
      event: () =>
        publishEvent("directMessage.created", { user: person("bo"), message: message(6, "me") }),
      list: ["bo 6/6", "ana 1/3"],
    },
    {
      what: "a message from the other person keeps the read position",
      event: () =>
        publishEvent("directMessage.created", { user: person("bo"), message: message(6, "bo") }),
      list: ["bo 5/6", "ana 1/3"],
    },
    {
      what: "a read position above the newest message stops at it",
      event: () => publishEvent("directChat.read", { userId: "ana", seq: 9 }),
      list: ["ana 3/3", "bo 5/5"],
    },
    {
      what: "a read position in between",
      event: () => publishEvent("directChat.read", { userId: "ana", seq: 2 }),
      list: ["ana 2/3", "bo 5/5"],
    },
  ])("$what", async ({ event, list }) => {
    const { chats } = await started();
    event();
    event();
    expect(shown(chats.directChatsState().value)).toEqual(list);
  });

  it.each([
    {
      what: "an older message",
      event: () =>
        publishEvent("directMessage.created", { user: person("ana"), message: message(2) }),
    },
    {
      what: "a lower read position",
      event: () => publishEvent("directChat.read", { userId: "bo", seq: 4 }),
    },
    {
      what: "a read position of a chat not in the list",
      event: () => publishEvent("directChat.read", { userId: "cy", seq: 4 }),
    },
    {
      what: "a copy of a user that says the same",
      event: () => publishEvent("user.updated", person("ana")),
    },
  ])("leaves the list as it is on $what", async ({ event }) => {
    const { chats } = await started();
    const before = chats.directChatsState();
    const log = chats.logs.state("ana");
    event();
    expect(chats.directChatsState()).toBe(before);
    expect(chats.logs.state("ana")).toBe(log);
  });

  it("appends a new message to the open log, and replaces a changed one in place", async () => {
    const { chats } = await started();
    publishEvent("directMessage.created", { user: person("ana"), message: message(4) });
    const invite = {
      id: "i1",
      channel: { id: "c1", name: "One" },
      status: "accepted",
      expiresAt: "x",
    };
    publishEvent("directMessage.updated", {
      userId: "ana",
      message: message(2, "ana", { invite }),
    });
    const log = chats.logs.state("ana").messages;
    expect(log.map((entry) => entry.seq)).toEqual([1, 2, 3, 4]);
    expect(inviteOf(log[1]!)?.status).toBe("accepted");
  });

  it("gives the chat and the log's authors a newer user record", async () => {
    const { chats } = await started();
    const renamed = { ...person("ana"), nickname: "Ana" };
    publishEvent("user.updated", renamed);
    expect(chats.directChatsState().value[0]!.user).toEqual(renamed);
    expect(chats.logs.state("ana").messages.every((entry) => entry.author.nickname === "Ana")).toBe(
      true,
    );
  });

  it("marks a message that arrives in the chat being read as read at once and sends it", async () => {
    const { api, chats } = await started();
    chats.setReadingChat("ana");
    publishEvent("directMessage.created", { user: person("ana"), message: message(4) });
    expect(shown(chats.directChatsState().value)[0]).toBe("ana 4/4");
    await flush();
    expect(api.calls.at(-1)).toEqual({ line: "PUT /api/direct-chats/ana/read", body: { seq: 4 } });
    chats.setReadingChat(null);
    publishEvent("directMessage.created", { user: person("ana"), message: message(5) });
    expect(shown(chats.directChatsState().value)[0]).toBe("ana 4/5");
  });

  it("counts the chats with unread messages", async () => {
    const { chats } = await started();
    expect(chats.unreadChatCount()).toBe(1);
    publishEvent("directMessage.created", { user: person("bo"), message: message(6, "bo") });
    expect(chats.unreadChatCount()).toBe(2);
    chats.markChatRead("ana", 3);
    expect(chats.unreadChatCount()).toBe(1);
  });

  it("reloads the list and the followed logs on resync, and drops the logs nobody follows", async () => {
    const { api, chats } = await started();
    api.answer("GET /api/direct-chats/bo/messages?limit=50", { messages: [] });
    chats.logs.follow("bo", "bo")();
    await flush();
    api.calls.length = 0;
    publishResync();
    await flush();
    expect(api.lines().sort()).toEqual([
      "GET /api/direct-chats",
      "GET /api/direct-chats/ana/messages?limit=100&after=3",
    ]);
    expect(chats.logs.get("bo")).toBeUndefined();
  });

  it("stops back to an empty loading list with no logs and no reading chat", async () => {
    const { api, chats } = await started();
    chats.setReadingChat("ana");
    const notified = vi.fn();
    chats.subscribe(notified);
    stops
      .splice(0)
      .reverse()
      .forEach((stop) => stop());
    expect(notified).toHaveBeenCalled();
    expect(chats.directChatsState()).toEqual({ status: "loading", value: [] });
    expect(chats.logs.get("ana")).toBeUndefined();
    stops.push(chats.start());
    await flush();
    api.calls.length = 0;
    publishEvent("directMessage.created", { user: person("ana"), message: message(4) });
    await flush();
    expect(api.lines()).toEqual([]);
    expect(shown(chats.directChatsState().value)[0]).toBe("ana 1/4");
  });
});

describe("direct chats: channel invites", () => {
  const inviteMessage = message(4, "me", {
    invite: {
      id: "i1",
      channel: { id: "c1", name: "One" },
      status: "open",
      expiresAt: "2026-01-02T00:00:00.000Z",
    },
  });

  it("retries a failed invite with the same nonce and takes the answer in as a new message", async () => {
    const { api, chats } = await started();
    const line = "POST /api/direct-chats/ana/invites";
    api.answer(line, new ApiError(429, "rate_limited", "Slow down.", 3, {}));
    const before = chats.directChatsState();
    await expect(chats.sendChannelInvite(person("ana"), "c1", 3600, "n1")).rejects.toMatchObject({
      code: "rate_limited",
    });
    expect(chats.directChatsState()).toBe(before);
    api.answer(line, { message: inviteMessage });
    expect(await chats.sendChannelInvite(person("ana"), "c1", 3600, "n1")).toEqual(inviteMessage);
    expect(api.calls.filter((call) => call.line === line).map((call) => call.body)).toEqual([
      { channelId: "c1", expiresIn: 3600, nonce: "n1" },
      { channelId: "c1", expiresIn: 3600, nonce: "n1" },
    ]);
    expect(shown(chats.directChatsState().value)[0]).toBe("ana 4/4");
    expect(chats.logs.state("ana").messages.at(-1)).toEqual(inviteMessage);
  });

  it.each([
    { what: "an open invite", invite: inviteMessage.invite, status: "open" },
    { what: "a plain message", invite: undefined, status: null },
    {
      what: "an unknown status",
      invite: { ...(inviteMessage.invite as object), status: "lost" },
      status: null,
    },
    {
      what: "a channel without a name",
      invite: { ...(inviteMessage.invite as object), channel: { id: "c1" } },
      status: null,
    },
  ])("reads $what", ({ invite, status }) => {
    expect(inviteOf(message(1, "me", { invite }))?.status ?? null).toBe(status);
  });

  it("counts unread messages from the read position, never below 0", () => {
    expect([chat("a", 2, 5), chat("a", 5, 5), chat("a", 7, 5)].map(chatUnreadCount)).toEqual([
      3, 0, 0,
    ]);
  });
});
