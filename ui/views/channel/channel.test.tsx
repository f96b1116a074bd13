// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { Member, Role, Room } from "../../core/channels/records";
import type { UnreadRecord } from "../../core/unread";
import type { User } from "../../core/user";
import type { DirectCall, RoomCall } from "../../voice/calls/records";
import { standInForModalDialogs } from "../../test/dialogElement";
import { publishEvent } from "../../core/realtime/eventBus";
import { fakeService, refusal } from "../../test/fakeService";
import { fixMediaQueries } from "../../test/mediaQueries";
import { reachSession } from "../../test/session";
import { openApp, spoken } from "../../test/app";

// The real session, channel stores and views against a fake service. The realtime connection
// waits for a ticket that never comes, so every change here comes from the user's own actions.
const ada = { id: "u1", username: "ada", nickname: null, avatarUrl: null, deleted: false };
const bo = { id: "u2", username: "bo", nickname: "Bo B.", avatarUrl: null, deleted: false };
const cy = { id: "u3", username: "cy", nickname: null, avatarUrl: null, deleted: false };
const dee = { id: "u4", username: "dee", nickname: null, avatarUrl: null, deleted: false };
const channel = { id: "c1", name: "Crew" };

const room = (id: string, kind: Room["kind"], name: string): Room => ({
  id,
  channelId: channel.id,
  kind,
  name,
});
const general = room("r1", "text", "general");
const memes = room("r2", "text", "memes");
const clips = room("r3", "text", "clips");
const lounge = room("v1", "voice", "Lounge");
const bandChannel = { id: "c2", name: "Band" };
const stage: Room = { id: "v2", channelId: "c2", kind: "voice", name: "Stage" };

let service = fakeService({ email: true });
standInForModalDialogs();

beforeAll(async () => {
  vi.stubGlobal("fetch", service.fetch);
  await reachSession(service, { status: "signed-in", user: ada });
  vi.unstubAllGlobals();
});

interface World {
  rooms?: Room[];
  role?: Role;
  others?: Member[];
  unread?: UnreadRecord[];
  online?: string[];
  calls?: RoomCall[];
  directCalls?: DirectCall[];
  // A second channel, Band, with its voice room Stage.
  band?: boolean;
}

// What the service answers for the signed-in user's one channel.
function serve({
  rooms = [general, memes, clips, lounge],
  role = "admin",
  others = [
    { user: bo, role: "member" },
    { user: cy, role: "admin" },
    { user: dee, role: "member" },
  ],
  unread = [],
  online = [],
  calls = [],
  directCalls = [],
  band = false,
}: World = {}) {
  service = fakeService({ email: true });
  service.always("POST /api/realtime/tickets", new Promise<never>(() => {}));
  service.always("GET /api/channels", {
    status: 200,
    body: { channels: band ? [channel, bandChannel] : [channel] },
  });
  service.always("GET /api/channels/c2/rooms", { status: 200, body: { rooms: [stage] } });
  service.always("GET /api/calls", { status: 200, body: { calls } });
  service.always("GET /api/direct-calls", { status: 200, body: { calls: directCalls } });
  service.always("GET /api/channels/c1/rooms", { status: 200, body: { rooms } });
  service.always("GET /api/channels/c1/members", {
    status: 200,
    body: { members: [{ user: ada, role }, ...others] },
  });
  service.always("GET /api/unread", { status: 200, body: { rooms: unread } });
  service.always("GET /api/presence", { status: 200, body: { online } });
  vi.stubGlobal("fetch", service.fetch);
}

beforeEach(() => {
  serve();
  // Every window here is wide, so the members panel shows inline.
  fixMediaQueries((query) => query.includes("min-width"));
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const sidebar = () => screen.getByRole("navigation", { name: "Rooms in Crew" });
const roomNames = (list: string) =>
  within(screen.getByRole("list", { name: list }))
    .queryAllByRole("link")
    .map((link) => link.textContent);
const sent = (line: string) => service.sent().filter((request) => request.line === line);

async function openRoomMenu(name: string) {
  fireEvent.click(await screen.findByRole("button", { name: `Actions for ${name}` }));
  return screen.getByRole("menu", { name: `Actions for ${name}` });
}

const menuEntries = (menu: HTMLElement) =>
  within(menu)
    .getAllByRole("menuitem")
    .map((item) => item.textContent);

describe("rooms in the sidebar", () => {
  it("lists voice rooms, then text rooms in the store's order, with unread marks", async () => {
    serve({
      rooms: [lounge, general, room("v2", "voice", "Stage"), memes],
      unread: [{ channelId: "c1", roomId: "r2", readSeq: 3, lastSeq: 5 }],
    });
    openApp("/channels/c1/text/r1");
    await screen.findByRole("list", { name: "Text rooms" });
    expect(roomNames("Voice rooms")).toEqual(["Lounge", "Stage"]);
    expect(roomNames("Text rooms")).toEqual(["general", "memes, unread"]);
    const headings = within(sidebar()).getAllByRole("heading", { level: 2 }).map(spoken);
    expect(headings).toEqual(["Crew", "Voice rooms", "Text rooms"]);
    expect(screen.getByRole("link", { name: "Crew, unread" }).getAttribute("aria-current")).toBe(
      "page",
    );
  });

  it("shows the channel tile without the unread mark when no room is unread", async () => {
    serve({ unread: [{ channelId: "other", roomId: "x", readSeq: 1, lastSeq: 2 }] });
    openApp("/channels/c1/text/r1");
    expect(await screen.findByRole("link", { name: "Crew" })).toBeTruthy();
  });

  it.each([
    {
      name: "loading",
      answer: new Promise<never>(() => {}),
      note: "Loading rooms…",
      view: null,
    },
    {
      name: "failed",
      answer: refusal(500, "internal"),
      note: "Quib could not load the rooms. Check your connection.",
      view: "Quib could not load the rooms",
    },
  ])("says so while the rooms are $name", async ({ answer, note, view }) => {
    service.always("GET /api/channels/c1/rooms", answer);
    openApp("/channels/c1");
    const rooms = await screen.findByRole("navigation", { name: "Rooms in Crew" });
    expect(await within(rooms).findByText(note)).toBeTruthy();
    const main = screen.getByRole("main");
    expect(within(main).getByRole("heading", { level: 1 }).textContent).toBe("Crew");
    // The view's own headings, not the members panel's beside it.
    const titles = within(main)
      .queryAllByRole("heading", { level: 2 })
      .filter((heading) => heading.closest("aside") === null);
    expect(titles.map((heading) => heading.textContent)).toEqual(view === null ? [] : [view]);
  });

  it.each([
    { role: "admin" as const, admin: true },
    { role: "member" as const, admin: false },
  ])("offers the room and member actions only to admins ($role)", async ({ role, admin }) => {
    serve({ role });
    openApp("/channels/c1/text/r1");
    await screen.findByText("Channel admins");
    const present = (name: string) => screen.queryByRole("button", { name }) !== null;
    expect({
      createText: present("Create text room"),
      createVoice: present("Create voice room"),
      roomActions: present("Actions for general"),
    }).toEqual({ createText: admin, createVoice: admin, roomActions: admin });
    // Everyone may block a member; only admins manage them.
    fireEvent.click(screen.getByRole("button", { name: "Actions for Bo B." }));
    expect(menuEntries(screen.getByRole("menu", { name: "Actions for Bo B." }))).toEqual(
      admin ? ["Make channel admin…", "Remove from channel…", "Block…"] : ["Block…"],
    );
    fireEvent.keyDown(screen.getByRole("menu", { name: "Actions for Bo B." }), { key: "Escape" });

    fireEvent.click(screen.getByRole("button", { name: "Crew" }));
    const entries = menuEntries(screen.getByRole("menu", { name: "Crew" }));
    expect(entries).toEqual(
      admin
        ? ["Invite people…", "Channel settings…", "Leave channel…"]
        : ["Invite people…", "Leave channel…"],
    );
    // Members invite too: to the channel of the menu.
    service.always("GET /api/channels/c1/invites", { status: 200, body: { invites: [] } });
    fireEvent.click(screen.getByRole("menuitem", { name: "Invite people…" }));
    expect(screen.getByRole("dialog", { name: "Invite people to Crew" })).toBeTruthy();
  });

  it("tells a member of a channel without rooms that admins create them", async () => {
    serve({ role: "member", rooms: [] });
    openApp("/channels/c1");
    const rooms = await screen.findByRole("navigation", { name: "Rooms in Crew" });
    expect(
      await within(rooms).findByText("No rooms yet. Channel admins can create them."),
    ).toBeTruthy();
    expect(screen.queryByRole("list", { name: "Text rooms" })).toBeNull();
    expect(screen.getByText("Channel admins can create text and voice rooms.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Create text room" })).toBeNull();
  });
});

describe("channel index", () => {
  it.each([
    { rooms: [general, memes, lounge], to: "/channels/c1/text/r1" },
    { rooms: [lounge, room("v2", "voice", "Stage")], to: "/channels/c1/voice/v1" },
  ])("forwards to the first room, replacing the entry ($to)", async ({ rooms, to }) => {
    serve({ rooms });
    const router = openApp("/channels/c1");
    await waitFor(() => expect(router.state.location.pathname).toBe(to));
    expect(router.state.historyAction).toBe("REPLACE");
  });

  it("offers admins of a channel without rooms both kinds of room", async () => {
    serve({ rooms: [] });
    const router = openApp("/channels/c1");
    await screen.findByText("Members chat in text rooms and talk in voice rooms.");
    const main = screen.getByRole("main");
    fireEvent.click(within(main).getByRole("button", { name: "Create voice room" }));
    const dialog = screen.getByRole("dialog", { name: "Create a voice room" });
    expect(document.activeElement).toBe(within(dialog).getByLabelText("Name"));

    service.answer("POST /api/channels/c1/rooms", {
      status: 201,
      body: { room: room("v9", "voice", "Stage") },
    });
    fireEvent.change(within(dialog).getByLabelText("Name"), { target: { value: "  Stage  " } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Create voice room" }));
    await waitFor(() => expect(router.state.location.pathname).toBe("/channels/c1/voice/v9"));
    // The new room in the store already forwards there; the dialog closes on a later render.
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(sent("POST /api/channels/c1/rooms").map((request) => request.body)).toEqual([
      { kind: "voice", name: "Stage" },
    ]);
  });
});

describe("name dialogs", () => {
  async function createTextRoom(name: string) {
    openApp("/channels/c1/text/r1");
    fireEvent.click(await screen.findByRole("button", { name: "Create text room" }));
    const dialog = screen.getByRole("dialog", { name: "Create a text room" });
    const field = within(dialog).getByLabelText("Name");
    fireEvent.change(field, { target: { value: name } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Create text room" }));
    return { dialog, field };
  }

  it.each([
    { typed: "   ", error: "Choose a name." },
    { typed: "x".repeat(41), error: "Use at most 40 characters." },
    { typed: "a\u200Eb", error: "Use letters, digits, punctuation, symbols, emoji and spaces." },
  ])("refuses $typed before asking the service", async ({ typed, error }) => {
    const { field } = await createTextRoom(typed);
    expect(field.getAttribute("aria-invalid")).toBe("true");
    expect(document.getElementById(field.getAttribute("aria-describedby")!)!.textContent).toBe(
      error,
    );
    expect(document.activeElement).toBe(field);
    expect(sent("POST /api/channels/c1/rooms")).toEqual([]);
  });

  it.each([
    {
      name: "a refused name shows the service's words under the field",
      answer: refusal(400, "invalid_name", "that name is taken"),
      fieldError: "That name is taken.",
      alert: "",
    },
    {
      name: "any other failure shows the channel failure text",
      answer: refusal(409, "too_many_rooms"),
      fieldError: null,
      alert: "This channel has 100 rooms. Delete one to create another.",
    },
    {
      name: "no answer says the service was not reached",
      answer: "offline" as const,
      fieldError: null,
      alert: "Quib could not be reached. Check your connection and try again.",
    },
  ])("$name, and the dialog stays for another try", async ({ answer, fieldError, alert }) => {
    service.answer("POST /api/channels/c1/rooms", answer);
    const { dialog, field } = await createTextRoom("news");
    const submit = within(dialog).getByRole("button", { name: /Create text room|Creating…/ });
    await waitFor(() => expect(submit.textContent).toBe("Create text room"));
    expect((submit as HTMLButtonElement).disabled).toBe(false);
    expect(within(dialog).getByRole("alert").textContent).toBe(alert);
    const note = field.getAttribute("aria-describedby");
    expect(field.getAttribute("aria-invalid")).toBe(fieldError === null ? null : "true");
    if (fieldError !== null) expect(document.getElementById(note!)!.textContent).toBe(fieldError);
    expect(screen.getByRole("dialog", { name: "Create a text room" })).toBe(dialog);
  });

  it("renaming to the same name, once normalised, closes without a request", async () => {
    openApp("/channels/c1/text/r1");
    const menu = await openRoomMenu("memes");
    fireEvent.click(within(menu).getByRole("menuitem", { name: "Rename room…" }));
    const dialog = screen.getByRole("dialog", { name: "Rename memes" });
    const field = within(dialog).getByLabelText("Name") as HTMLInputElement;
    expect(field.value).toBe("memes");
    fireEvent.change(field, { target: { value: "  memes " } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Save" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(service.sent().filter((request) => request.line.startsWith("PATCH"))).toEqual([]);
  });

  it("the create dialog leads on to joining by invite", async () => {
    openApp("/friends");
    fireEvent.click(screen.getByRole("button", { name: "Create or join a channel" }));
    const create = screen.getByRole("dialog", { name: "Create a channel" });
    fireEvent.click(within(create).getByRole("button", { name: "Join a channel" }));
    expect(screen.queryByRole("dialog", { name: "Create a channel" })).toBeNull();
    expect(screen.getByRole("dialog", { name: "Join a channel" })).toBeTruthy();
  });

  it("creating a channel from the rail opens it", async () => {
    openApp("/friends");
    service.answer("POST /api/channels", {
      status: 201,
      body: { channel: { id: "c2", name: "New" } },
    });
    service.always("GET /api/channels/c2/rooms", { status: 200, body: { rooms: [] } });
    service.always("GET /api/channels/c2/members", {
      status: 200,
      body: { members: [{ user: ada, role: "admin" }] },
    });
    fireEvent.click(screen.getByRole("button", { name: "Create or join a channel" }));
    const dialog = screen.getByRole("dialog", { name: "Create a channel" });
    expect(within(dialog).getByRole("button", { name: "Join a channel" })).toHaveProperty(
      "disabled",
      false,
    );
    fireEvent.change(within(dialog).getByLabelText("Name"), { target: { value: "New" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Create channel" }));
    expect(await screen.findByRole("navigation", { name: "Rooms in New" })).toBeTruthy();
    expect(screen.getByRole("link", { name: "New" }).getAttribute("href")).toBe("/channels/c2");
  });

  it("switches from the create dialog to the join dialog", async () => {
    openApp("/friends");
    fireEvent.click(screen.getByRole("button", { name: "Create or join a channel" }));
    const create = screen.getByRole("dialog", { name: "Create a channel" });
    fireEvent.click(within(create).getByRole("button", { name: "Join a channel" }));
    expect(screen.queryByRole("dialog", { name: "Create a channel" })).toBeNull();
    screen.getByRole("dialog", { name: "Join a channel" });
    expect(document.activeElement).toBe(screen.getByLabelText("Invite link or code"));
  });

  it("opens the channel's invite dialog from the channel menu", async () => {
    serve({ role: "member" });
    service.answer("GET /api/channels/c1/invites", { status: 200, body: { invites: [] } });
    openApp("/channels/c1");
    fireEvent.click(await screen.findByRole("button", { name: "Crew" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Invite people…" }));
    const dialog = screen.getByRole("dialog", { name: "Invite people to Crew" });
    expect(await within(dialog).findByText("You have no invites here.")).toBeTruthy();
  });
});

describe("moving rooms", () => {
  it.each([
    { name: "general", entries: ["Rename room…", "Move down", "Delete room…"] },
    { name: "memes", entries: ["Rename room…", "Move up", "Move down", "Delete room…"] },
    { name: "clips", entries: ["Rename room…", "Move up", "Delete room…"] },
    { name: "Lounge", entries: ["Rename room…", "Delete room…"] },
  ])("$name offers only the moves it can make", async ({ name, entries }) => {
    openApp("/channels/c1/text/r1");
    expect(menuEntries(await openRoomMenu(name))).toEqual(entries);
  });

  it("moving the second of three up says where it went and focuses its actions again", async () => {
    openApp("/channels/c1/text/r1");
    service.answer("PUT /api/channels/c1/rooms/r2/position", {
      status: 200,
      body: { kind: "text", roomIds: ["r2", "r1", "r3"] },
    });
    const menu = await openRoomMenu("memes");
    fireEvent.click(within(menu).getByRole("menuitem", { name: "Move up" }));
    await waitFor(() => expect(roomNames("Text rooms")).toEqual(["memes", "general", "clips"]));
    // The list shows the new order from the store first; the note follows on a later render.
    await waitFor(() =>
      expect(within(sidebar()).getByRole("status").textContent).toBe(
        "memes moved to place 1 of 3.",
      ),
    );
    expect(sent("PUT /api/channels/c1/rooms/r2/position").map((r) => r.body)).toEqual([
      { position: 0 },
    ]);
    expect(document.activeElement?.getAttribute("data-room-actions")).toBe("r2");
  });

  it("a failed move keeps the order and shows why", async () => {
    openApp("/channels/c1/text/r1");
    service.answer("PUT /api/channels/c1/rooms/r2/position", refusal(403, "forbidden"));
    const menu = await openRoomMenu("memes");
    fireEvent.click(within(menu).getByRole("menuitem", { name: "Move down" }));
    const status = within(sidebar()).getByRole("status");
    await waitFor(() =>
      expect(status.textContent).toBe(
        "Quib could not move memes. Only channel admins can do that.",
      ),
    );
    expect(status.hasAttribute("data-failed")).toBe(true);
    expect(roomNames("Text rooms")).toEqual(["general", "memes", "clips"]);
  });
});

describe("deleting the open room", () => {
  it("leads back to the channel, which forwards to the next first room", async () => {
    const router = openApp("/channels/c1/text/r1");
    service.answer("DELETE /api/channels/c1/rooms/r1", { status: 204 });
    const menu = await openRoomMenu("general");
    fireEvent.click(within(menu).getByRole("menuitem", { name: "Delete room…" }));
    const dialog = screen.getByRole("dialog", { name: "Delete general?" });
    expect(dialog.textContent).toContain(
      "The text room and all its messages are deleted for every member. This cannot be undone.",
    );
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete text room" }));
    await waitFor(() => expect(router.state.location.pathname).toBe("/channels/c1/text/r2"));
    expect(await screen.findByRole("heading", { level: 1, name: "memes" })).toBeTruthy();
    expect(roomNames("Text rooms")).toEqual(["memes", "clips"]);
  });

  it("a room of the path that does not exist leads to the channel's first room", async () => {
    const router = openApp("/channels/c1/text/gone");
    await waitFor(() => expect(router.state.location.pathname).toBe("/channels/c1/text/r1"));
  });
});

describe("leaving and deleting the channel", () => {
  async function confirmLeave() {
    const router = openApp("/channels/c1/text/r1");
    fireEvent.click(await screen.findByRole("button", { name: "Crew" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Leave channel…" }));
    const dialog = screen.getByRole("dialog", { name: "Leave Crew?" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Leave channel" }));
    return { router, dialog };
  }

  it.each([
    {
      code: "last_admin",
      text: "You are the only channel admin. Make another member a channel admin first, or delete the channel.",
    },
    { code: "not_found", text: "That is gone already. Someone else may have changed the channel." },
  ])("a refusal ($code) keeps the dialog with its text", async ({ code, text }) => {
    service.answer("DELETE /api/channels/c1/members/u1", refusal(409, code));
    const { router, dialog } = await confirmLeave();
    await waitFor(() => expect(within(dialog).getByRole("alert").textContent).toBe(text));
    expect(router.state.location.pathname).toBe("/channels/c1/text/r1");
  });

  it("a member an admin removed is told so where the channel was, with the way back", async () => {
    const router = openApp("/channels/c1/text/r1");
    await screen.findByRole("heading", { level: 1, name: "general" });
    act(() => publishEvent("member.removed", { channelId: "c1", userId: ada.id }));
    const main = await screen.findByRole("main");
    await waitFor(() =>
      expect(
        within(main).getByText("You are no longer in Crew. A new invite lets you in again."),
      ).toBeTruthy(),
    );
    expect(screen.queryByRole("heading", { name: "Nothing here" })).toBeNull();
    expect(router.state.location.pathname).toBe("/channels/c1/text/r1");
    fireEvent.click(within(main).getByRole("link", { name: "Go to your friends" }));
    await waitFor(() => expect(router.state.location.pathname).toBe("/friends"));
  });

  it("leaving goes to the friends and drops the channel from the rail", async () => {
    service.answer("DELETE /api/channels/c1/members/u1", { status: 204 });
    const { router } = await confirmLeave();
    await waitFor(() => expect(router.state.location.pathname).toBe("/friends"));
    expect(screen.queryByRole("link", { name: "Crew" })).toBeNull();
  });

  it("the settings rename the channel and lead on to deleting it", async () => {
    const router = openApp("/channels/c1/text/r1");
    service.answer("PATCH /api/channels/c1", {
      status: 200,
      body: { channel: { id: "c1", name: "Crew 2" } },
    });
    // The channel's menu offers its settings once the members say the user is an admin.
    await screen.findByText("Channel admins");
    const openSettings = async () => {
      fireEvent.click(await screen.findByRole("button", { name: /^Crew/ }));
      fireEvent.click(screen.getByRole("menuitem", { name: "Channel settings…" }));
      return screen.getByRole("dialog", { name: "Channel settings" });
    };
    const settings = await openSettings();
    fireEvent.change(within(settings).getByLabelText("Name"), { target: { value: "Crew 2" } });
    fireEvent.click(within(settings).getByRole("button", { name: "Save" }));
    expect(await screen.findByRole("navigation", { name: "Rooms in Crew 2" })).toBeTruthy();
    // The new name shows from the store first; the dialog closes on a later render.
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());

    fireEvent.click(within(await openSettings()).getByRole("button", { name: "Delete channel…" }));
    expect(screen.queryByRole("dialog", { name: "Channel settings" })).toBeNull();
    service.answer("DELETE /api/channels/c1", { status: 204 });
    const confirm = screen.getByRole("dialog", { name: "Delete Crew 2?" });
    fireEvent.click(within(confirm).getByRole("button", { name: "Delete channel" }));
    await waitFor(() => expect(router.state.location.pathname).toBe("/friends"));
  });
});

describe("members panel", () => {
  const section = (name: string) =>
    within(screen.getByRole("list", { name })).getAllByRole("listitem").map(spoken);

  it("splits members into admins, online and offline, in the store's order", async () => {
    serve({ online: ["u4"] });
    openApp("/channels/c1/text/r1");
    const panel = await screen.findByRole("complementary", { name: "Members of Crew" });
    await within(panel).findByText("Channel admins");
    expect(within(panel).getByText("4")).toBeTruthy();
    const headings = within(panel)
      .getAllByRole("heading", { level: 3 })
      .map((heading) => heading.textContent);
    expect(headings).toEqual(["Channel admins · 2", "Online · 1", "Offline · 1"]);
    expect(section("Channel admins")).toEqual(["ada (you)Offline", "cyOffline"]);
    expect(section("Online")).toEqual(["deeOnline"]);
    expect(section("Offline")).toEqual(["Bo B.bo · Offline"]);
    expect(screen.queryByRole("button", { name: "Actions for ada" })).toBeNull();
  });

  it.each([
    { name: "loading", answer: new Promise<never>(() => {}), note: "Loading members…" },
    {
      name: "failed",
      answer: refusal(404, "not_found"),
      note: "Quib could not load the members. Check your connection.",
    },
  ])(
    "says so while the members are $name, and offers no admin actions",
    async ({ answer, note }) => {
      service.always("GET /api/channels/c1/members", answer);
      openApp("/channels/c1/text/r1");
      const panel = await screen.findByRole("complementary", { name: "Members of Crew" });
      expect(await within(panel).findByText(note)).toBeTruthy();
      await screen.findByRole("list", { name: "Text rooms" });
      expect(screen.queryByRole("button", { name: "Create text room" })).toBeNull();
    },
  );

  it.each([
    {
      person: "Bo B.",
      entry: "Make channel admin…",
      title: "Make Bo B. a channel admin?",
      confirm: "Make channel admin",
      line: "PATCH /api/channels/c1/members/u2",
      body: { role: "admin" },
    },
    {
      person: "cy",
      entry: "Remove admin role…",
      title: "Remove cy's admin role?",
      confirm: "Remove admin role",
      line: "PATCH /api/channels/c1/members/u3",
      body: { role: "member" },
    },
    {
      person: "dee",
      entry: "Remove from channel…",
      title: "Remove dee from Crew?",
      confirm: "Remove from channel",
      line: "DELETE /api/channels/c1/members/u4",
      body: undefined,
    },
  ])(
    "$entry asks, then calls the service",
    async ({ person, entry, title, confirm, line, body }) => {
      openApp("/channels/c1/text/r1");
      service.answer(line, refusal(403, "forbidden"));
      fireEvent.click(await screen.findByRole("button", { name: `Actions for ${person}` }));
      fireEvent.click(screen.getByRole("menuitem", { name: entry }));
      const dialog = screen.getByRole("dialog", { name: title });
      fireEvent.click(within(dialog).getByRole("button", { name: confirm }));
      await waitFor(() =>
        expect(within(dialog).getByRole("alert").textContent).toBe(
          "Only channel admins can do that.",
        ),
      );
      expect(sent(line).map((request) => request.body)).toEqual([body]);
      expect(screen.getByRole("dialog", { name: title })).toBe(dialog);
    },
  );

  it("counts members in calls as online and says where they are", async () => {
    serve({
      band: true,
      calls: [
        { roomId: "v1", channelId: "c1", userIds: ["u2"] },
        { roomId: "v2", channelId: "c2", userIds: ["u4"] },
      ],
      directCalls: [
        {
          id: "d1",
          user: cy,
          direction: "incoming",
          startedAt: "2026-01-02T10:00:00.000Z",
          ringUntil: "2026-01-02T10:01:00.000Z",
          answeredAt: "2026-01-02T10:00:05.000Z",
        },
      ],
    });
    openApp("/channels/c1/text/r1");
    await waitFor(() =>
      expect(section("Online")).toEqual(["Bo B.bo · In Lounge", "deeIn Stage · Band"]),
    );
    expect(section("Channel admins")).toEqual(["ada (you)Offline", "cyIn a call with you"]);
    expect(screen.queryByRole("list", { name: "Offline" })).toBeNull();
  });

  it("shows a removed member no more", async () => {
    openApp("/channels/c1/text/r1");
    service.answer("DELETE /api/channels/c1/members/u4", { status: 204 });
    fireEvent.click(await screen.findByRole("button", { name: "Actions for dee" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Remove from channel…" }));
    fireEvent.click(screen.getByRole("button", { name: "Remove from channel" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(section("Offline")).toEqual(["Bo B.bo · Offline"]);
  });
});

describe("the text room's log", () => {
  it("folds the messages of people the user blocked", async () => {
    serve();
    service.always("GET /api/blocks", { status: 200, body: { blocks: [{ user: bo }] } });
    const said = (seq: number, author: User, text: string) => ({
      id: `m${seq}`,
      seq,
      author,
      text,
      sentAt: "2026-12-19T10:00:00.000Z",
    });
    service.always("GET /api/channels/c1/rooms/r1/messages", {
      status: 200,
      body: { messages: [said(1, cy, "hello"), said(2, bo, "spam"), said(3, bo, "more spam")] },
    });
    openApp("/channels/c1/text/r1");
    await screen.findByText("2 messages from someone you blocked");
    expect(screen.getByText("hello")).toBeTruthy();
    expect(screen.queryByText("spam")).toBeNull();
  });
});
