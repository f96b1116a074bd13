// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { DirectChat } from "../../core/directChats/records";
import type { Friend, FriendRequest } from "../../core/friends/records";
import type { User } from "../../core/user";
import type { DirectCall, RoomCall } from "../../voice/calls/records";
import { standInForModalDialogs } from "../../test/dialogElement";
import { fakeService, refusal, type FakeService } from "../../test/fakeService";
import { fixMediaQueries } from "../../test/mediaQueries";
import { reachSession } from "../../test/session";
import { openApp, spoken } from "../../test/app";

// The real session, friends, blocks and direct chats stores and the views, signed in as Ada,
// against a fake service. The realtime connection never gets its ticket, so every change comes
// from the user's own actions.
const person = (id: string, username: string, nickname: string | null = null): User => ({
  id,
  username,
  nickname,
  avatarUrl: null,
  deleted: false,
});
const ada = person("u1", "ada");
const bo = person("u2", "bob", "Bobby");
const cy = person("u3", "cy");
const dee = person("u4", "dee");
const alice = person("u5", "alice");
const since = "2026-03-04T10:00:00.000Z";
const friendOf = (user: User): Friend => ({ user, since });
const chatWith = (user: User, seq: number, readSeq: number, authorId = user.id): DirectChat => ({
  user,
  readSeq,
  last: { seq, authorId, text: `message ${seq}`, sentAt: since },
});

interface World {
  friends?: Friend[];
  requests?: FriendRequest[];
  blocks?: User[];
  chats?: DirectChat[];
  online?: string[];
  calls?: RoomCall[];
  directCalls?: DirectCall[];
}

let service: FakeService;
standInForModalDialogs();

beforeAll(async () => {
  service = fakeService({ email: false });
  vi.stubGlobal("fetch", service.fetch);
  await reachSession(service, { status: "signed-in", user: ada });
  vi.unstubAllGlobals();
});

function serve({
  friends = [],
  requests = [],
  blocks = [],
  chats = [],
  online = [],
  calls = [],
  directCalls = [],
}: World = {}) {
  service = fakeService({ email: false });
  service.always("POST /api/realtime/tickets", new Promise<never>(() => {}));
  service.always("GET /api/channels", {
    status: 200,
    body: { channels: [{ id: "c1", name: "Crew" }] },
  });
  service.always("GET /api/unread", { status: 200, body: { rooms: [] } });
  service.always("GET /api/presence", { status: 200, body: { online } });
  service.always("GET /api/friends", { status: 200, body: { friends, requests } });
  service.always("GET /api/blocks", {
    status: 200,
    body: { blocks: blocks.map((user) => ({ user })) },
  });
  service.always("GET /api/direct-chats", { status: 200, body: { chats } });
  service.always("GET /api/channels/c1/rooms", {
    status: 200,
    body: { rooms: [{ id: "v1", channelId: "c1", kind: "voice", name: "Lounge" }] },
  });
  service.always("GET /api/calls", { status: 200, body: { calls } });
  service.always("GET /api/direct-calls", { status: 200, body: { calls: directCalls } });
  vi.stubGlobal("fetch", service.fetch);
}

const inLounge = (...userIds: string[]): RoomCall => ({ roomId: "v1", channelId: "c1", userIds });
const answeredCallWith = (user: User): DirectCall => ({
  id: `d-${user.id}`,
  user,
  direction: "outgoing",
  startedAt: since,
  ringUntil: since,
  answeredAt: since,
});

beforeEach(() => {
  serve();
  fixMediaQueries((query) => query.includes("min-width"));
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const sent = (line: string) => service.sent().filter((request) => request.line === line);
// The name and detail line of each row of a list.
const rowsOf = (list: string) =>
  within(screen.getByRole("list", { name: list }))
    .getAllByRole("listitem")
    .map((item) => item.querySelector(".kit-row__text")!.textContent);
const chatLinks = () =>
  within(screen.getByRole("list", { name: "Direct chats" }))
    .getAllByRole("link")
    .map(spoken);
const field = () => screen.getByLabelText(/^Their username/);
const note = () => document.querySelector(".people-note")!.textContent;

async function chooseFromMenu(name: string, entry: string) {
  fireEvent.click(await screen.findByRole("button", { name: `More options for ${name}` }));
  fireEvent.click(screen.getByRole("menuitem", { name: entry }));
}

describe("adding a friend", () => {
  it("sends the username trimmed and lower-cased, empties the field and says who was asked", async () => {
    openApp("/friends");
    await screen.findByText("No friends yet. People show up here when they accept your request.");
    service.answer("POST /api/friends/requests", {
      status: 200,
      body: { request: { user: alice, direction: "outgoing" } },
    });
    fireEvent.change(field(), { target: { value: "  Alice  " } });
    fireEvent.click(screen.getByRole("button", { name: "Send request" }));
    await waitFor(() => expect(note()).toBe("Request sent to alice."));
    expect(sent("POST /api/friends/requests").map((request) => request.body)).toEqual([
      { username: "alice" },
    ]);
    expect((field() as HTMLInputElement).value).toBe("");
    expect(rowsOf("Pending")).toEqual(["aliceRequest sent, waiting for them"]);
  });

  it("makes friends at once with someone who had asked, and their request row goes", async () => {
    serve({ requests: [{ user: bo, direction: "incoming" }] });
    openApp("/friends");
    await screen.findByRole("list", { name: "Pending" });
    service.answer("POST /api/friends/requests", {
      status: 200,
      body: { friend: friendOf(bo) },
    });
    fireEvent.change(field(), { target: { value: "bob" } });
    fireEvent.click(screen.getByRole("button", { name: "Send request" }));
    await waitFor(() => expect(note()).toBe("Bobby had asked you too. You are friends now."));
    expect(screen.queryByRole("list", { name: "Pending" })).toBeNull();
    expect(rowsOf("Friends")).toEqual(["Bobbybob · Offline"]);
  });

  it.each([
    { typed: "   ", text: "Type their username.", answer: null },
    {
      typed: "bå",
      text: "No one has that username. Usernames have 3 to 32 characters: letters a to z, digits, _ and .",
      answer: null,
    },
    {
      typed: "zed",
      text: "You have sent them a request already.",
      answer: refusal(409, "already_asked"),
    },
    {
      typed: "zed",
      text: "Quib could not be reached. Check your connection and try again.",
      answer: "offline" as const,
    },
  ])("'$typed' notes: $text", async ({ typed, text, answer }) => {
    openApp("/friends");
    await screen.findByText(/^No friends yet/);
    if (answer) service.answer("POST /api/friends/requests", answer);
    fireEvent.change(field(), { target: { value: typed } });
    fireEvent.click(screen.getByRole("button", { name: "Send request" }));
    await waitFor(() => expect(note()).toBe(text));
    expect(sent("POST /api/friends/requests")).toHaveLength(answer ? 1 : 0);
    // A refusal keeps what was typed, and the view's alert stays empty: the card speaks.
    expect((field() as HTMLInputElement).value).toBe(typed);
    expect(screen.getByRole("button", { name: "Send request" })).toHaveProperty("disabled", false);
    expect(screen.getByRole("alert").textContent).toBe("");
  });
});

describe("the add-friend card's note", () => {
  const sentTo = async (user: User) => {
    service.answer("POST /api/friends/requests", {
      status: 200,
      body: { request: { user, direction: "outgoing" } },
    });
    fireEvent.change(field(), { target: { value: user.username } });
    fireEvent.click(screen.getByRole("button", { name: "Send request" }));
    await waitFor(() => expect(note()).toBe(`Request sent to ${user.username}.`));
  };

  it.each<[string, () => Promise<void>]>([
    [
      "accepting a request",
      async () => {
        service.answer("POST /api/friends/requests/u4/accept", {
          status: 200,
          body: { friend: friendOf(dee) },
        });
        fireEvent.click(screen.getByRole("button", { name: "Accept request from dee" }));
      },
    ],
    ["asking to block", () => chooseFromMenu("Bobby", "Block…")],
    [
      "unblocking",
      async () => {
        service.answer("DELETE /api/blocks/u3", { status: 204 });
        fireEvent.click(screen.getByRole("button", { name: "Unblock cy" }));
      },
    ],
  ])("goes when %s starts", async (_, act) => {
    serve({
      friends: [friendOf(bo)],
      requests: [{ user: dee, direction: "incoming" }],
      blocks: [cy],
    });
    openApp("/friends");
    await screen.findByRole("list", { name: "Blocked" });
    await sentTo(alice);
    await act();
    expect(note()).toBe("");
  });
});

describe("the friends view's lists", () => {
  it("shows incoming requests first, friends by name with presence, and the blocked", async () => {
    serve({
      requests: [
        { user: cy, direction: "outgoing" },
        { user: dee, direction: "incoming" },
      ],
      friends: [friendOf(person("f1", "zoe", "Zoë")), friendOf(person("f2", "em", "Émile"))],
      blocks: [bo],
      online: ["f1"],
    });
    openApp("/friends");
    await screen.findByRole("list", { name: "Friends" });
    expect(rowsOf("Pending")).toEqual([
      "deeWants to be your friend",
      "cyRequest sent, waiting for them",
    ]);
    expect(rowsOf("Friends")).toEqual(["Émileem · Offline", "Zoëzoe · Online"]);
    expect(rowsOf("Blocked")).toEqual(["Bobbybob · Blocked"]);
    const headings = within(screen.getByRole("main"))
      .getAllByRole("heading", { level: 2 })
      .map((heading) => heading.textContent);
    expect(headings).toEqual(["Add a friend", "Pending · 2", "Friends · 2", "Blocked · 1"]);
    expect(screen.getByRole("link", { name: "Message Zoë" }).getAttribute("href")).toBe(
      "/direct/f1",
    );
    // The sidebar counts the incoming request.
    expect(screen.getByRole("link", { name: /^All friends/ }).textContent).toBe(
      "All friends1 friend requests",
    );
  });

  it.each([
    {
      answer: "offline" as const,
      text: "Quib could not load your friends. Check your connection.",
    },
    { answer: new Promise<never>(() => {}), text: "Loading friends…" },
  ])("says '$text' while the friends are not there", async ({ answer, text }) => {
    service.always("GET /api/friends", answer);
    openApp("/friends");
    expect(await screen.findByText(text)).toBeTruthy();
    const main = within(screen.getByRole("main"));
    expect(main.getByRole("heading", { level: 2, name: "Friends" }).textContent).toBe("Friends");
  });

  it.each([
    { button: "Decline request from dee", direction: "incoming" as const },
    { button: "Cancel request to dee", direction: "outgoing" as const },
  ])("$button drops the request, and a failure shows in the view's alert", async (row) => {
    serve({ requests: [{ user: dee, direction: row.direction }] });
    openApp("/friends");
    const button = await screen.findByRole("button", { name: row.button });
    service.answer("DELETE /api/friends/requests/u4", refusal(429, "rate_limited"), {
      status: 204,
    });
    fireEvent.click(button);
    await waitFor(() =>
      expect(screen.getByRole("alert").textContent).toBe("Too many attempts. Try again later."),
    );
    expect(screen.getByRole("list", { name: "Pending" })).toBeTruthy();
    expect(button).toHaveProperty("disabled", false);
    fireEvent.click(button);
    await waitFor(() => expect(screen.queryByRole("list", { name: "Pending" })).toBeNull());
    expect(screen.getByRole("alert").textContent).toBe("");
    expect(sent("DELETE /api/friends/requests/u4")).toHaveLength(2);
  });

  it("accepts a request, and the person becomes a friend", async () => {
    serve({ requests: [{ user: dee, direction: "incoming" }] });
    openApp("/friends");
    service.answer("POST /api/friends/requests/u4/accept", {
      status: 200,
      body: { friend: friendOf(dee) },
    });
    fireEvent.click(await screen.findByRole("button", { name: "Accept request from dee" }));
    await waitFor(() => expect(rowsOf("Friends")).toEqual(["deeOffline"]));
    expect(screen.queryByRole("list", { name: "Pending" })).toBeNull();
  });

  it("removes a friend after asking", async () => {
    serve({ friends: [friendOf(bo), friendOf(cy)] });
    openApp("/friends");
    await chooseFromMenu("Bobby", "Remove friend…");
    const dialog = screen.getByRole("dialog", { name: "Remove Bobby as a friend?" });
    service.answer("DELETE /api/friends/u2", refusal(500, "internal"), { status: 204 });
    fireEvent.click(within(dialog).getByRole("button", { name: "Remove friend" }));
    await waitFor(() =>
      expect(within(dialog).getByRole("alert").textContent).toBe(
        "Quib could not finish that. Try again in a moment.",
      ),
    );
    fireEvent.click(within(dialog).getByRole("button", { name: "Remove friend" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(rowsOf("Friends")).toEqual(["cyOffline"]);
  });

  it("blocks a friend after asking, and unblocks at once from the blocked list", async () => {
    serve({ friends: [friendOf(bo)] });
    openApp("/friends");
    await chooseFromMenu("Bobby", "Block…");
    const dialog = screen.getByRole("dialog", { name: "Block Bobby?" });
    expect(dialog.textContent).toContain("Bobby is not told.");
    service.answer("PUT /api/blocks/u2", refusal(409, "too_many_blocked"), {
      status: 200,
      body: { block: { user: bo } },
    });
    fireEvent.click(within(dialog).getByRole("button", { name: "Block" }));
    await waitFor(() =>
      expect(within(dialog).getByRole("alert").textContent).toBe(
        "You have blocked 1000 people, the most anyone can. Unblock someone first.",
      ),
    );
    fireEvent.click(within(dialog).getByRole("button", { name: "Block" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(rowsOf("Blocked")).toEqual(["Bobbybob · Blocked"]);
    expect(screen.getByText(/^No friends yet/)).toBeTruthy();

    service.answer("DELETE /api/blocks/u2", refusal(500, "internal"), { status: 204 });
    fireEvent.click(screen.getByRole("button", { name: "Unblock Bobby" }));
    await waitFor(() =>
      expect(screen.getByRole("alert").textContent).toBe(
        "Quib could not finish that. Try again in a moment.",
      ),
    );
    fireEvent.click(screen.getByRole("button", { name: "Unblock Bobby" }));
    await waitFor(() => expect(screen.queryByRole("list", { name: "Blocked" })).toBeNull());
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("direct chats in the Home sidebar", () => {
  it("lists the chats in the store's order with presence for friends and unread counts", async () => {
    serve({
      friends: [friendOf(bo)],
      chats: [chatWith(bo, 160, 10), chatWith(cy, 4, 4, ada.id)],
      online: ["u2", "u3"],
    });
    openApp("/friends");
    const list = await screen.findByRole("list", { name: "Direct chats" });
    expect(chatLinks()).toEqual(["Bobbymessage 16099+ unread", "cyYou: message 4"]);
    const dots = [...list.querySelectorAll(".kit-avatar")].map((a) =>
      a.getAttribute("data-presence"),
    );
    expect(dots).toEqual(["online", null]);
    // The rail's Home link counts the chat with unread messages.
    expect(
      screen.getByRole("link", { name: "Home: friends and direct chats, 1 unread direct chat" }),
    ).toBeTruthy();
  });

  it.each([
    {
      answer: "offline" as const,
      text: "Quib could not load your direct chats. Check your connection.",
    },
    { answer: { status: 200, body: { chats: [] } }, text: "Chats with friends show up here." },
  ])("says '$text' without chats", async ({ answer, text }) => {
    service.always("GET /api/direct-chats", answer);
    openApp("/friends");
    expect(await screen.findByText(text)).toBeTruthy();
  });
});

describe("the direct chat view", () => {
  const messages = (...texts: string[]) => ({
    status: 200,
    body: {
      messages: texts.map((text, index) => ({
        id: `m${index + 1}`,
        seq: index + 1,
        author: bo,
        text,
        sentAt: since,
      })),
    },
  });

  it("opens a friend without a chat yet and puts them first in the list", async () => {
    serve({ friends: [friendOf(bo)], chats: [chatWith(cy, 2, 2)], online: ["u2"] });
    service.always("GET /api/direct-chats/u2/messages", messages());
    openApp("/direct/u2");
    await screen.findByText("This is the start of your direct chat with Bobby.");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Bobby");
    expect(document.querySelector(".kit-view-header__detail")!.textContent).toBe("bob · Online");
    expect(chatLinks()).toEqual(["Bobby", "cymessage 2"]);
    expect(screen.getByRole("textbox", { name: "Message Bobby" })).toHaveProperty(
      "disabled",
      false,
    );
  });

  it("shows the not-found view for a stranger once both lists are loaded", async () => {
    serve({ friends: [friendOf(bo)] });
    openApp("/direct/u9");
    expect(await screen.findByRole("heading", { name: "Not found" })).toBeTruthy();
  });

  it("shows nothing while the lists load", async () => {
    service.always("GET /api/friends", new Promise<never>(() => {}));
    openApp("/direct/u9");
    await screen.findByText("Chats with friends show up here.");
    expect(screen.queryByRole("heading", { level: 1 })).toBeNull();
  });

  it.each([
    {
      state: "a former friend",
      world: { chats: [chatWith(bo, 2, 2)] },
      closed: "You are no longer friends with Bobby. Send them a friend request to write again.",
      menu: ["Block…"],
    },
    {
      state: "a blocked person",
      world: { chats: [chatWith(bo, 2, 2)], blocks: [bo] },
      closed: "You have blocked Bobby. Neither of you can write here while the block lasts.",
      menu: ["Unblock…"],
    },
    {
      state: "a deleted account",
      world: { chats: [chatWith({ ...bo, deleted: true }, 2, 2)] },
      closed: "This account is deleted. You keep the chat, but nobody can write in it.",
      menu: null,
    },
  ])("closes the chat with $state", async ({ world, closed, menu }) => {
    serve({ friends: [friendOf(cy)], ...world });
    service.always("GET /api/direct-chats/u2/messages", messages("hi", "bye"));
    openApp("/direct/u2");
    await screen.findByText("bye");
    const composer = screen.getByRole("textbox", { name: /^Message / });
    expect(composer).toHaveProperty("disabled", true);
    expect(screen.getByText(closed)).toBeTruthy();
    const trigger = screen.queryByRole("button", { name: /^More options for / });
    if (menu === null) return expect(trigger).toBeNull();
    fireEvent.click(trigger!);
    expect(screen.getAllByRole("menuitem").map((item) => item.textContent)).toEqual(menu);
  });

  it("marks the chat read up to its newest message while it shows", async () => {
    serve({ friends: [friendOf(bo)], chats: [chatWith(bo, 2, 0)] });
    service.always("GET /api/direct-chats/u2/messages", messages("hi", "bye"));
    service.always("PUT /api/direct-chats/u2/read", { status: 204 });
    openApp("/direct/u2");
    await screen.findByText("bye");
    await waitFor(() =>
      expect(sent("PUT /api/direct-chats/u2/read").map((request) => request.body)).toEqual([
        { seq: 2 },
      ]),
    );
    // The "New" divider stays before the first unread message.
    expect(screen.getByText("New")).toBeTruthy();
  });

  it("shows the profile of a friend with the date and the shared channels", async () => {
    serve({ friends: [friendOf(bo)], online: ["u2"] });
    service.always("GET /api/direct-chats/u2/messages", messages());
    openApp("/direct/u2");
    const panel = await screen.findByRole("complementary", { name: "Profile of Bobby" });
    const day = new Date(since).toLocaleDateString(undefined, { dateStyle: "long" });
    await within(panel).findByRole("link", { name: "Crew" });
    expect(panel.textContent).toContain(`Friends since${day}`);
    expect(within(panel).getByText("bob · Online")).toBeTruthy();
    expect(within(panel).getByRole("link", { name: "Crew" }).getAttribute("href")).toBe(
      "/channels/c1",
    );
    expect(sent("GET /api/channels").length).toBeGreaterThanOrEqual(2);
  });

  it("shows a former friend without shared channels as unknown, without presence", async () => {
    serve({ chats: [chatWith(bo, 2, 2)], online: ["u2"] });
    service.always("GET /api/channels", { status: 200, body: { channels: [] } });
    service.always("GET /api/direct-chats/u2/messages", messages());
    openApp("/direct/u2");
    const panel = await screen.findByRole("complementary", { name: "Profile of Bobby" });
    await within(panel).findByText("You share no channels.");
    expect(within(panel).getByText("You are no longer friends.")).toBeTruthy();
    expect(within(panel).getByText("bob")).toBeTruthy();
    expect(panel.querySelector(".kit-avatar")!.getAttribute("data-presence")).toBeNull();
  });
});

describe("calls with people", () => {
  const noMessages = { status: 200, body: { messages: [] } };

  it("friend rows say who is in a call and where, always naming the channel", async () => {
    serve({
      friends: [friendOf(bo), friendOf(cy), friendOf(dee)],
      calls: [inLounge("u2")],
      directCalls: [answeredCallWith(cy)],
      online: ["u4"],
    });
    openApp("/friends");
    await waitFor(() =>
      expect(rowsOf("Friends")).toEqual([
        "Bobbybob · In Lounge · Crew",
        "cyIn a call with you",
        "deeOnline",
      ]),
    );
    const presence = within(screen.getByRole("list", { name: "Friends" }))
      .getAllByRole("listitem")
      .map((item) => item.querySelector(".kit-avatar")!.getAttribute("data-presence"));
    expect(presence).toEqual(["online", "online", "online"]);
  });

  it.each([
    { place: "friend row", path: "/friends" },
    { place: "direct chat header", path: "/direct/u2" },
  ])("the $place calls a friend and hangs up", async ({ path }) => {
    const call = "Call Bobby";
    const hangUp = "Hang up the call with Bobby";
    serve({ friends: [friendOf(bo)] });
    service.always("GET /api/direct-chats/u2/messages", noMessages);
    // The service never answers the call, so it stays ringing until the user hangs up.
    service.always("POST /api/direct-calls/u2", new Promise<never>(() => {}));
    openApp(path);
    const main = await screen.findByRole("main");
    fireEvent.click(await within(main).findByRole("button", { name: call }));
    await waitFor(() => expect(sent("POST /api/direct-calls/u2")).toHaveLength(1));
    fireEvent.click(await within(main).findByRole("button", { name: hangUp }));
    expect(await within(main).findByRole("button", { name: call })).toBeTruthy();
    expect(within(main).queryByRole("button", { name: hangUp })).toBeNull();
  });

  it("the direct chat header offers no call to a former friend", async () => {
    serve({ chats: [chatWith(bo, 2, 2)] });
    service.always("GET /api/direct-chats/u2/messages", noMessages);
    openApp("/direct/u2");
    await screen.findByText(
      "You are no longer friends with Bobby. Send them a friend request to write again.",
    );
    expect(screen.queryByRole("button", { name: "Call Bobby" })).toBeNull();
    expect(document.querySelector(".kit-view-header__detail")!.textContent).toBe("bob");
  });

  it.each([
    {
      world: { calls: [inLounge("u2", "u1")] },
      header: "bob · In Lounge · Crew",
      line: "In LoungeCrew · you are here too",
    },
    { world: { calls: [inLounge("u2")] }, header: "bob · In Lounge · Crew", line: "In LoungeCrew" },
    {
      world: { directCalls: [answeredCallWith(bo)] },
      header: "bob · In a call with you",
      line: "In a call with you",
    },
  ])("the header and the profile read $line", async ({ world, header, line }) => {
    serve({ friends: [friendOf(bo)], ...world });
    service.always("GET /api/direct-chats/u2/messages", noMessages);
    openApp("/direct/u2");
    const panel = await screen.findByRole("complementary", { name: "Profile of Bobby" });
    await waitFor(() =>
      expect(document.querySelector(".kit-view-header__detail")!.textContent).toBe(header),
    );
    expect(panel.querySelector(".people-profile-call")!.textContent).toBe(line);
    expect(within(panel).getByText("bob · Online")).toBeTruthy();
  });
});
