// @vitest-environment jsdom
import { act, cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { createMemoryRouter, RouterProvider, useLocation } from "react-router";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { channels } from "../../core/channels/channels";
import type { Invite } from "../../core/channels/records";
import type { DirectInvite } from "../../core/directChats/records";
import { friends } from "../../core/friends/friends";
import type { User } from "../../core/user";
import { fakeService, refusal, type FakeService } from "../../test/fakeService";
import { standInForModalDialogs } from "../../test/dialogElement";
import { reachSession } from "../../test/session";
import { RegisterScreen, SignInScreen } from "../auth";
import { InviteCard, InviteDialog, InvitePage, JoinDialog } from ".";

// The real session and channels store, signed in as Ada, against a fake service.
const ada = { id: "u1", username: "ada", nickname: "Ada", avatarUrl: null, deleted: false };
const bo = { id: "u2", username: "bo", nickname: null, avatarUrl: null, deleted: false };
const cy = { id: "u3", username: "cy", nickname: null, avatarUrl: null, deleted: false };
const hall = { id: "c1", name: "Hall" };
const code = "ABCDEFGHIJKLMNOPQRSTUV2345";
const otherCode = "ZYXWVUTSRQPONMLKJIHGFE7654";
const inDays = (days: number) => new Date(Date.now() + days * 86400000 + 60000).toISOString();

const linkInvite: Invite = { id: "i1", createdBy: ada, expiresAt: inDays(7), uses: 1, maxUses: 5 };
const friendInvite: Invite = {
  id: "i2",
  createdBy: bo,
  invitedUser: cy,
  expiresAt: inDays(2),
  uses: 0,
};
const preview = { channel: hall, members: 3, invitedBy: bo, expiresAt: inDays(7) };

let service: FakeService;
let stopChannels = () => {};

standInForModalDialogs();
beforeAll(async () => {
  service = fakeService({ email: false });
  vi.stubGlobal("fetch", service.fetch);
  await reachSession(service, { status: "signed-in", user: ada });
  vi.unstubAllGlobals();
});

function serve(list: { id: string; name: string }[], role: "admin" | "member" = "admin") {
  service = fakeService({ email: false });
  service.always("GET /api/channels", { status: 200, body: { channels: list } });
  service.always("GET /api/unread", { status: 200, body: { rooms: [] } });
  service.always("GET /api/channels/c1/members", {
    status: 200,
    body: { members: [{ user: ada, role }] },
  });
  vi.stubGlobal("fetch", service.fetch);
  stopChannels = channels.start();
}

beforeEach(() => serve([hall]));
afterEach(() => {
  cleanup();
  stopChannels();
  vi.unstubAllGlobals();
});

function Landing() {
  const location = useLocation();
  return <p>Landed on {location.pathname + location.hash}</p>;
}

function Opener({ dialog }: { dialog: "invite" | "join" }) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button onClick={() => setOpen(true)}>Open</button>
      {dialog === "invite" ? (
        <InviteDialog channelId="c1" open={open} onClose={() => setOpen(false)} />
      ) : (
        <JoinDialog open={open} onClose={() => setOpen(false)} />
      )}
    </>
  );
}

function show(path: string, state?: unknown) {
  const router = createMemoryRouter(
    [
      { path: "/invite-dialog", element: <Opener dialog="invite" /> },
      { path: "/join-dialog", element: <Opener dialog="join" /> },
      { path: "/invite", element: <InvitePage /> },
      { path: "/sign-in", element: <SignInScreen /> },
      { path: "/register", element: <RegisterScreen /> },
      { path: "*", element: <Landing /> },
    ],
    { initialEntries: [{ pathname: path.split("#")[0], hash: path.split("#")[1] ?? "", state }] },
  );
  render(<RouterProvider router={router} />);
  return { user: userEvent.setup(), router };
}

// An answer the test gives when it chooses.
function held(fake: FakeService, line: string) {
  let give = (_: Response) => {};
  const answer = new Promise<Response>((resolve) => (give = resolve));
  fake.answer(line, answer as Promise<never>);
  return (response: Response) => give(response);
}

const json = (status: number, body: unknown) => new Response(JSON.stringify(body), { status });

const invitesList = () => screen.getByRole("list", { name: "Invites" });
const rowTexts = () =>
  within(invitesList())
    .getAllByRole("listitem")
    .map((item) =>
      [".kit-row__label", ".kit-row__detail"]
        .map((part) => item.querySelector(part)?.textContent)
        .join(" | "),
    );

describe("invite dialog", () => {
  it("lists the channel's invites for an admin, with who made them and how they stand", async () => {
    service.answer("GET /api/channels/c1/invites", {
      status: 200,
      body: { invites: [linkInvite, friendInvite] },
    });
    show("/invite-dialog");
    expect(await screen.findByRole("dialog", { name: "Invite people to Hall" })).toBeTruthy();
    expect(await screen.findByRole("heading", { name: "Invites · 2" })).toBeTruthy();
    expect(rowTexts()).toEqual([
      "Ada (you) | Expires in 7 days · 1 of 5 uses",
      "bo | For cy · Expires in 2 days",
    ]);
    expect(
      screen.getByRole("button", { name: "Withdraw invite by bo: For cy · Expires in 2 days" }),
    ).toBeTruthy();
  });

  it.each([
    [
      "admin",
      { status: 200, body: { invites: [] } },
      "Invites · 0",
      "This channel has no invites.",
    ],
    [
      "member",
      { status: 200, body: { invites: [] } },
      "Your invites · 0",
      "You have no invites here.",
    ],
    [
      "member",
      "offline" as const,
      "Your invites",
      "Quib could not load the invites. Check your connection.",
    ],
  ])("tells an %s what the list holds: %s", async (role, answer, heading, note) => {
    stopChannels();
    serve([hall], role as "admin" | "member");
    service.answer("GET /api/channels/c1/invites", answer);
    show("/invite-dialog");
    expect(await screen.findByText(note)).toBeTruthy();
    expect(screen.getByRole("heading", { name: heading })).toBeTruthy();
  });

  it("creates a link with the chosen lifetime and uses, shows it once and adds its invite", async () => {
    service.answer("GET /api/channels/c1/invites", { status: 200, body: { invites: [] } });
    const created: Invite = { id: "i9", createdBy: ada, expiresAt: inDays(1), uses: 0, maxUses: 1 };
    service.answer("POST /api/channels/c1/invites", {
      status: 201,
      body: { invite: created, code },
    });
    const { user } = show("/invite-dialog");
    await screen.findByText("This channel has no invites.");
    expect((screen.getByLabelText("Expires after") as HTMLSelectElement).value).toBe("604800");
    expect((screen.getByLabelText("Max uses") as HTMLSelectElement).value).toBe("0");
    await user.selectOptions(screen.getByLabelText("Expires after"), "1 day");
    await user.selectOptions(screen.getByLabelText("Max uses"), "1");
    await user.click(screen.getByRole("button", { name: "Create invite link" }));

    const link = (await screen.findByLabelText("Invite link")) as HTMLInputElement;
    expect(link.value).toBe(`${location.origin}/invite#${code}`);
    expect(link.readOnly).toBe(true);
    expect(screen.getByRole("status").textContent).toBe(
      "Works for 1 day, for one person. Copy it now: Quib shows it only once. In the Quib app, paste it under + › Join a channel.",
    );
    expect(service.sent().at(-1)).toEqual({
      line: "POST /api/channels/c1/invites",
      body: { expiresIn: 86400, maxUses: 1 },
    });
    expect(rowTexts()).toEqual(["Ada (you) | Expires in 1 day · 0 of 1 use"]);
    expect(screen.getByRole("button", { name: "Create another link" })).toBeTruthy();

    await user.click(screen.getByRole("button", { name: "Copy" }));
    expect(await navigator.clipboard.readText()).toBe(link.value);
    expect(screen.getByRole("button", { name: "Copied" })).toBeTruthy();

    // Closing forgets the code: the panel cannot come back.
    service.answer("GET /api/channels/c1/invites", { status: 200, body: { invites: [created] } });
    await user.keyboard("{Escape}");
    await user.click(screen.getByRole("button", { name: "Open" }));
    await screen.findByRole("heading", { name: "Invites · 1" });
    expect(screen.queryByLabelText("Invite link")).toBeNull();
    expect(screen.getByRole("button", { name: "Create invite link" })).toBeTruthy();
  });

  it("selects the link and says how to copy it when the clipboard refuses", async () => {
    service.answer("GET /api/channels/c1/invites", { status: 200, body: { invites: [] } });
    service.answer("POST /api/channels/c1/invites", {
      status: 201,
      body: { invite: linkInvite, code },
    });
    const { user } = show("/invite-dialog");
    await user.click(await screen.findByRole("button", { name: "Create invite link" }));
    const link = (await screen.findByLabelText("Invite link")) as HTMLInputElement;
    vi.spyOn(navigator.clipboard, "writeText").mockRejectedValue(new DOMException("denied"));
    await user.click(screen.getByRole("button", { name: "Copy" }));
    expect(screen.getByRole("status").textContent).toBe(
      "Quib could not copy it. The link is selected: press Ctrl+C.",
    );
    expect(document.activeElement).toBe(link);
    expect([link.selectionStart, link.selectionEnd]).toEqual([0, link.value.length]);
    expect(screen.getByRole("button", { name: "Copy" })).toBeTruthy();
  });

  it("shows a refused link in the alert line and is busy while creating", async () => {
    service.answer("GET /api/channels/c1/invites", { status: 200, body: { invites: [] } });
    const answer = held(service, "POST /api/channels/c1/invites");
    const { user } = show("/invite-dialog");
    await screen.findByText("This channel has no invites.");
    await user.click(screen.getByRole("button", { name: "Create invite link" }));
    expect(screen.getByRole("button", { name: "Creating…" })).toHaveProperty("disabled", true);
    await act(async () =>
      answer(
        new Response(JSON.stringify({ error: "too_many_invites", message: "Full." }), {
          status: 409,
        }),
      ),
    );
    expect((await screen.findByRole("alert")).textContent).toBe(
      "The channel has 100 invites. Withdraw one first.",
    );
    expect(screen.getByRole("button", { name: "Create invite link" })).toBeTruthy();
    expect(screen.queryByLabelText("Invite link")).toBeNull();
  });

  it.each([
    ["withdrawn", { status: 204 }, ["bo | For cy · Expires in 2 days"], ""],
    ["gone already", refusal(404, "invite_not_found"), ["bo | For cy · Expires in 2 days"], ""],
    [
      "refused",
      { status: 503, body: { error: "overloaded", message: "Busy." } },
      ["Ada (you) | Expires in 7 days · 1 of 5 uses", "bo | For cy · Expires in 2 days"],
      "Quib could not finish that. Try again in a moment.",
    ],
  ])("withdraws an invite: %s", async (_, answer, rows, alert) => {
    service.answer("GET /api/channels/c1/invites", {
      status: 200,
      body: { invites: [linkInvite, friendInvite] },
    });
    service.answer("DELETE /api/channels/c1/invites/i1", answer);
    const { user } = show("/invite-dialog");
    await user.click(
      await screen.findByRole("button", {
        name: "Withdraw invite by Ada: Expires in 7 days · 1 of 5 uses",
      }),
    );
    await waitFor(() => expect(screen.queryByRole("button", { name: "Withdrawing…" })).toBeNull());
    expect(rowTexts()).toEqual(rows);
    expect(screen.getByRole("alert").textContent).toBe(alert);
  });
});

describe("join dialog", () => {
  it("refuses text that holds no code, and focuses the field", async () => {
    const { user } = show("/join-dialog");
    const field = screen.getByLabelText("Invite link or code");
    expect(document.activeElement).toBe(field);
    await user.type(field, `https://quib.example/invite#${code.slice(1)}`);
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    await user.click(screen.getByRole("button", { name: "Open" }));
    await user.type(screen.getByLabelText("Invite link or code"), `${code.slice(1)}{Enter}`);
    expect(
      screen.getByText("That is not an invite link or code. Check that you copied all of it."),
    ).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByLabelText("Invite link or code"));
    expect(screen.getByRole("dialog", { name: "Join a channel" })).toBeTruthy();
  });

  it("goes to the invite page of a pasted link, closing itself", async () => {
    const { user, router } = show("/join-dialog");
    await user.click(screen.getByLabelText("Invite link or code"));
    await user.paste(
      ` https://quib.example/invite#${code.toLowerCase().slice(0, 13)}\n${code.slice(13)} `,
    );
    await user.click(screen.getByRole("button", { name: "Continue" }));
    expect(router.state.location.pathname + router.state.location.hash).toBe(`/invite#${code}`);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("invite page", () => {
  it.each([
    [
      "no fragment",
      "/invite",
      "This invite link is not whole. Copy all of it, or ask for a new one.",
    ],
    [
      "a broken code",
      `/invite#${code.slice(2)}`,
      "This invite link is not whole. Copy all of it, or ask for a new one.",
    ],
  ])("with %s says the link is not whole, without asking the service", async (_, path, text) => {
    show(path);
    expect(screen.getByRole("alert").textContent).toBe(text);
    expect(screen.getByRole("link", { name: "Go home" }).getAttribute("href")).toBe("/friends");
    expect(service.sent().some((request) => request.line.includes("invites"))).toBe(false);
  });

  it("shows where the invite leads and joins, replacing the page in the history", async () => {
    stopChannels();
    serve([]);
    service.answer("POST /api/invites/preview", { status: 200, body: { invite: preview } });
    service.answer("POST /api/invites/accept", { status: 200, body: { channel: hall } });
    const { user, router } = show(`/invite#${code}`);
    expect(screen.getByText("Loading the invite…")).toBeTruthy();
    const card = await screen.findByRole("region", { name: "Invite" });
    await within(card).findByText("bo invited you to join");
    expect(within(card).getByText("Hall")).toBeTruthy();
    expect(within(card).getByText("3 members · Expires in 7 days")).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Join channel" }));
    await waitFor(() => expect(router.state.location.pathname).toBe("/channels/c1"));
    expect(router.state.historyAction).toBe("REPLACE");
    expect(service.sent().filter((request) => request.line.startsWith("POST"))).toEqual([
      { line: "POST /api/invites/preview", body: { code } },
      { line: "POST /api/invites/accept", body: { code } },
    ]);
  });

  it.each([
    [
      "removed",
      refusal(403, "removed"),
      "A channel admin removed you from this channel. To come back, ask for a new invite.",
    ],
    [
      "too_many_channels",
      refusal(409, "too_many_channels"),
      "You are in 100 channels. Leave one to join another.",
    ],
    [
      "invite_not_found",
      refusal(404, "invite_not_found"),
      "This invite has expired, been used up or been withdrawn. Ask for a new one.",
    ],
  ])("tells a refused join (%s) and lets the user try again", async (_, answer, text) => {
    stopChannels();
    serve([]);
    service.answer("POST /api/invites/preview", { status: 200, body: { invite: preview } });
    service.answer("POST /api/invites/accept", answer);
    const { user, router } = show(`/invite#${code}`);
    await user.click(await screen.findByRole("button", { name: "Join channel" }));
    expect(await screen.findByText(text)).toBeTruthy();
    expect(screen.getByRole("button", { name: "Join channel" })).toHaveProperty("disabled", false);
    expect(router.state.location.pathname).toBe("/invite");
  });

  it("offers to open a channel the user is in already", async () => {
    service.answer("POST /api/invites/preview", { status: 200, body: { invite: preview } });
    show(`/invite#${code}`);
    expect(await screen.findByText("You are a member already.")).toBeTruthy();
    expect(screen.getByRole("link", { name: "Open channel" }).getAttribute("href")).toBe(
      "/channels/c1",
    );
    expect(screen.queryByRole("button", { name: "Join channel" })).toBeNull();
  });

  it("shows a failed preview with the way home", async () => {
    service.answer("POST /api/invites/preview", refusal(403, "removed"));
    show(`/invite#${code}`);
    expect((await screen.findByRole("alert")).textContent).toBe(
      "A channel admin removed you from this channel. To come back, ask for a new invite.",
    );
    expect(screen.getByRole("link", { name: "Go home" })).toBeTruthy();
  });

  it.each([
    ["old", "new"],
    ["new", "old"],
  ])(
    "starts again for a new code and drops the old code's answer (%s answered first)",
    async (...order) => {
      const answers = {
        old: held(service, "POST /api/invites/preview"),
        new: held(service, "POST /api/invites/preview"),
      };
      const replies = {
        old: () => json(200, { invite: preview }),
        new: () => json(404, { error: "invite_not_found", message: "Gone." }),
      };
      const { router } = show(`/invite#${code}`);
      await act(() => router.navigate(`/invite#${otherCode}`));
      const previews = service.sent().filter((r) => r.line === "POST /api/invites/preview");
      expect(previews.map((r) => r.body)).toEqual([{ code }, { code: otherCode }]);
      expect(screen.getByText("Loading the invite…")).toBeTruthy();
      for (const which of order as ("old" | "new")[]) {
        await act(async () => answers[which](replies[which]()));
      }
      expect(screen.queryByText("bo invited you to join")).toBeNull();
      expect(screen.getByRole("alert").textContent).toBe(
        "This invite has expired, been used up or been withdrawn. Ask for a new one.",
      );
    },
  );
});

describe("invite banner", () => {
  const from = (hash: string) => ({ from: { pathname: "/invite", search: "", hash } });

  it.each(["/sign-in", "/register"])("shows the invite above %s", async (path) => {
    service.answer("POST /api/invites/preview", { status: 200, body: { invite: preview } });
    show(path, from(`#${code}`));
    const banner = screen.getByRole("region", { name: "Your invite" });
    expect(within(banner).getByText("Loading your invite…")).toBeTruthy();
    await within(banner).findByText("bo invited you to join");
    expect(within(banner).getByText("Create an account or sign in, then join.")).toBeTruthy();
  });

  it("shows the problem of an invite that no longer works", async () => {
    service.answer("POST /api/invites/preview", refusal(404, "invite_not_found"));
    show("/sign-in", from(`#${code}`));
    const banner = screen.getByRole("region", { name: "Your invite" });
    expect((await within(banner).findByRole("alert")).textContent).toBe(
      "This invite has expired, been used up or been withdrawn. Ask for a new one.",
    );
  });

  it.each([
    ["another page", { from: { pathname: "/friends", search: "", hash: `#${code}` } }],
    ["a broken code", from(`#${code.slice(1)}`)],
    ["no redirect", undefined],
  ])("is left out after %s", (_, state) => {
    show("/sign-in", state);
    expect(screen.getByRole("heading", { name: "Sign in" })).toBeTruthy();
    expect(screen.queryByRole("region", { name: "Your invite" })).toBeNull();
  });
});

describe("invite friends", () => {
  const person = (id: string, username: string, nickname: string | null = null): User => ({
    id,
    username,
    nickname,
    avatarUrl: null,
    deleted: false,
  });
  const dan = person("u4", "dan");
  const emile = person("u5", "emile_b", "Émile");
  const eve = person("u6", "eve");
  const befriended = (...users: User[]) => ({
    status: 200,
    body: { friends: users.map((user) => ({ user, since: "2026-01-01T00:00:00Z" })), requests: [] },
  });
  const mine: Invite = {
    id: "i3",
    createdBy: ada,
    invitedUser: dan,
    expiresAt: inDays(3),
    uses: 0,
  };
  let stopFriends = () => {};

  function serveFriends(answer: unknown, invites: Invite[] = []) {
    service.always("GET /api/channels/c1/members", {
      status: 200,
      body: {
        members: [
          { user: ada, role: "admin" },
          { user: bo, role: "member" },
        ],
      },
    });
    service.always("GET /api/channels/c1/invites", { status: 200, body: { invites } });
    service.answer("GET /api/friends", answer as Parameters<FakeService["answer"]>[1]);
    stopFriends = friends.start();
  }
  afterEach(() => stopFriends());

  const section = () => screen.getByRole("region", { name: "Invite friends" });
  const rowTexts = () =>
    within(screen.getByRole("list", { name: "Friends" }))
      .getAllByRole("listitem")
      .map((item) =>
        [".kit-row__label", ".kit-row__detail", ".kit-row__actions"]
          .map((part) => item.querySelector(part)?.textContent ?? "")
          .join(" | "),
      );
  const inviteMessage = (to: User) => ({
    status: 201,
    body: {
      message: {
        id: `m-${to.id}`,
        seq: 1,
        author: ada,
        text: "Invite to Hall",
        sentAt: new Date().toISOString(),
        invite: { id: `i-${to.id}`, channel: hall, status: "open", expiresAt: inDays(7) },
      },
    },
  });
  const invitesSent = () =>
    service
      .sent()
      .filter(
        (request) =>
          request.line.endsWith("/invites") && request.line.startsWith("POST /api/direct-chats"),
      );

  it("offers every friend sorted by name, marking members and those invited already", async () => {
    // Friends in the order the friendships began; another admin's invite for eve is not the user's.
    serveFriends(befriended(eve, bo, emile, dan, cy), [
      mine,
      { id: "i4", createdBy: bo, invitedUser: eve, expiresAt: inDays(3), uses: 0 },
    ]);
    show("/invite-dialog");
    await within(section()).findByRole("heading", { name: "Invite friends · 5" });
    await waitFor(() => expect(rowTexts()[0]).toBe("bo |  | Member"));
    await waitFor(() => expect(rowTexts()[2]).toBe("dan |  | Invited"));
    expect(rowTexts()).toEqual([
      "bo |  | Member",
      "cy |  | Invite",
      "dan |  | Invited",
      "Émile | emile_b | Invite",
      "eve |  | Invite",
    ]);
    expect(screen.getByRole("button", { name: "Invited" })).toHaveProperty("disabled", true);
    expect(screen.getByRole("button", { name: "Invite Émile" })).toBeTruthy();
    expect(
      within(section()).getByText(
        "Each friend gets an invite in your direct chat that works for 7 days, for them alone.",
      ),
    ).toBeTruthy();
    expect(screen.queryByLabelText("Search friends")).toBeNull();
  });

  it.each([
    [
      "no friends",
      befriended(),
      "Friends you add show here. For anyone else, create a link below.",
    ],
    ["no answer", "offline", "Quib could not load your friends. Check your connection."],
  ])("says so with %s", async (_, answer, text) => {
    serveFriends(answer);
    show("/invite-dialog");
    expect(await within(section()).findByText(text)).toBeTruthy();
    expect(screen.queryByRole("list", { name: "Friends" })).toBeNull();
    expect(within(section()).queryByText(/works for 7 days/)).toBeNull();
  });

  it("searches from seven friends on, by name or username", async () => {
    const many = [emile, ...["f1", "f2", "f3", "f4", "f5"].map((id) => person(id, `fan_${id}`))];
    serveFriends(befriended(...many.slice(0, 6)));
    const { user } = show("/invite-dialog");
    await within(section()).findByRole("heading", { name: "Invite friends · 6" });
    expect(screen.queryByLabelText("Search friends")).toBeNull();

    cleanup();
    stopFriends();
    serveFriends(befriended(...many, eve));
    show("/invite-dialog");
    const search = await within(section()).findByLabelText("Search friends");
    expect(search.getAttribute("type")).toBe("search");
    await user.type(search, "  ÉMI ");
    expect(rowTexts().map((row) => row.split(" | ")[0])).toEqual(["Émile"]);
    await user.clear(search);
    await user.type(search, "EMILE_");
    expect(rowTexts().map((row) => row.split(" | ")[0])).toEqual(["Émile"]);
    await user.clear(search);
    await user.type(search, " zed ");
    expect(within(section()).getByText("No friend matches “zed”.")).toBeTruthy();
    expect(screen.queryByRole("list", { name: "Friends" })).toBeNull();
  });

  it("keeps a friend's nonce through failures and marks them invited once sent", async () => {
    serveFriends(befriended(eve));
    const lost = held(service, "POST /api/direct-chats/u6/invites");
    service.answer("POST /api/direct-chats/u6/invites", inviteMessage(eve));
    const { user } = show("/invite-dialog");
    await user.click(await screen.findByRole("button", { name: "Invite eve" }));
    expect(screen.getByRole("button", { name: "Inviting…" })).toHaveProperty("disabled", true);
    await act(async () => lost(json(503, { error: "overloaded", message: "Busy." })));
    expect(screen.getByRole("alert").textContent).toBe(
      "Quib could not invite eve. Quib could not finish that. Try again in a moment.",
    );
    const listsBefore = service.sent().filter((r) => r.line === "GET /api/channels/c1/invites");
    await user.click(screen.getByRole("button", { name: "Invite eve" }));
    expect(await screen.findByRole("button", { name: "Invited" })).toHaveProperty("disabled", true);
    expect(screen.getByRole("alert").textContent).toBe("");
    const [first, retry] = invitesSent().map((request) => request.body as Record<string, unknown>);
    expect(first).toEqual({ channelId: "c1", expiresIn: 604800, nonce: expect.any(String) });
    expect(retry).toEqual(first);
    // The invites list is asked for again, as the new invite is in it now.
    await waitFor(() =>
      expect(service.sent().filter((r) => r.line === "GET /api/channels/c1/invites").length).toBe(
        listsBefore.length + 1,
      ),
    );
  });

  it.each([
    ["already_invited", refusal(409, "already_invited"), "Invited", ""],
    [
      "not_friends",
      refusal(403, "not_friends"),
      "Invite eve",
      "Quib could not invite eve. You are no longer friends, so you cannot invite them.",
    ],
    [
      "no connection",
      "offline",
      "Invite eve",
      "Quib could not invite eve. Quib could not be reached. Check your connection and try again.",
    ],
  ])("answers a refused invite (%s)", async (_, answer, button, alert) => {
    serveFriends(befriended(eve, dan));
    service.answer(
      "POST /api/direct-chats/u6/invites",
      answer as Parameters<FakeService["answer"]>[1],
    );
    service.answer("POST /api/direct-chats/u4/invites", inviteMessage(dan));
    const { user } = show("/invite-dialog");
    await user.click(await screen.findByRole("button", { name: "Invite eve" }));
    expect(await screen.findByRole("button", { name: button })).toBeTruthy();
    expect(screen.getByRole("alert").textContent).toBe(alert);
    // Another friend's invite goes with a nonce of its own.
    await user.click(screen.getByRole("button", { name: "Invite dan" }));
    await waitFor(() => expect(invitesSent()).toHaveLength(2));
    const [eveNonce, danNonce] = invitesSent().map((r) => (r.body as { nonce: string }).nonce);
    expect(danNonce).not.toBe(eveNonce);
  });
});

describe("invite card", () => {
  const den = { id: "c2", name: "Den" };
  const directInvite = (
    status: DirectInvite["status"],
    expiresAt = inDays(2),
    channel = den,
  ): DirectInvite => ({ id: "i5", channel, status, expiresAt });

  function showCard(invite: DirectInvite, authorId: string) {
    const router = createMemoryRouter(
      [
        { path: "/direct/u2", element: <InviteCard invite={invite} authorId={authorId} /> },
        { path: "*", element: <Landing /> },
      ],
      { initialEntries: ["/direct/u2"] },
    );
    render(<RouterProvider router={router} />);
    return { user: userEvent.setup(), router };
  }
  const card = (name = "Den") => screen.getByRole("region", { name: `Invite to join ${name}` });
  const stateLine = () => card().querySelector(".invite-card__state")!;
  const buttons = (name?: string) =>
    Array.from(card(name).querySelectorAll("button, a"), (element) => element.textContent);

  it.each([
    [
      "mine, open",
      "u1",
      directInvite("open"),
      "You sent an invite to join",
      "Waiting for an answer · Expires in 2 days",
      ["Withdraw"],
    ],
    [
      "theirs, open",
      "u2",
      directInvite("open"),
      "Invite to join",
      "Expires in 2 days",
      ["Join channel"],
    ],
    [
      "theirs, open, a member",
      "u2",
      directInvite("open", inDays(2), hall),
      "Invite to join",
      "You are a member already",
      ["Open channel"],
    ],
    [
      "mine, accepted",
      "u1",
      directInvite("accepted"),
      "You sent an invite to join",
      "Accepted",
      [],
    ],
    [
      "theirs, accepted, a member",
      "u2",
      directInvite("accepted", inDays(2), hall),
      "Invite to join",
      "You joined",
      ["Open channel"],
    ],
    [
      "theirs, accepted, left since",
      "u2",
      directInvite("accepted"),
      "Invite to join",
      "You joined",
      [],
    ],
    [
      "theirs, open past its time",
      "u2",
      directInvite("open", inDays(-1)),
      "Invite to join",
      "This invite expired",
      [],
    ],
    [
      "mine, expired",
      "u1",
      directInvite("expired"),
      "You sent an invite to join",
      "This invite expired",
      [],
    ],
    [
      "theirs, withdrawn, a member",
      "u2",
      directInvite("withdrawn", inDays(2), hall),
      "Invite to join",
      "This invite was withdrawn",
      [],
    ],
  ] as const)("%s", async (_, authorId, invite, kicker, line, actions) => {
    showCard(invite, authorId);
    await waitFor(() => expect(channels.channelsState().status).toBe("ready"));
    expect(within(card(invite.channel.name)).getByText(kicker)).toBeTruthy();
    expect(
      within(card(invite.channel.name)).getByText(invite.channel.name).getAttribute("dir"),
    ).toBe("auto");
    const shown = card(invite.channel.name).querySelector(".invite-card__state")!;
    expect(shown.textContent).toBe(line);
    const closed = !["open", "accepted"].includes(invite.status) || line === "This invite expired";
    expect(shown.hasAttribute("data-closed")).toBe(closed);
    expect(buttons(invite.channel.name)).toEqual(actions);
  });

  it("joins and goes to the channel", async () => {
    service.answer("POST /api/invites/i5/accept", { status: 200, body: { channel: den } });
    const { user, router } = showCard(directInvite("open"), "u2");
    await user.click(screen.getByRole("button", { name: "Join channel" }));
    await waitFor(() => expect(router.state.location.pathname).toBe("/channels/c2"));
    expect(channels.channelsState().value.map((channel) => channel.id)).toContain("c2");
  });

  it.each([
    [
      "join",
      "u2",
      "POST /api/invites/i5/accept",
      refusal(404, "invite_not_found"),
      "This invite is no longer open",
      "",
      [],
    ],
    [
      "join",
      "u2",
      "POST /api/invites/i5/accept",
      refusal(403, "removed"),
      "Expires in 2 days",
      "A channel admin removed you from this channel. To come back, ask for a new invite.",
      ["Join channel"],
    ],
    [
      "withdraw",
      "u1",
      "DELETE /api/channels/c2/invites/i5",
      { status: 204 },
      "This invite was withdrawn",
      "",
      [],
    ],
    [
      "withdraw",
      "u1",
      "DELETE /api/channels/c2/invites/i5",
      refusal(404, "invite_not_found"),
      "This invite is no longer open",
      "",
      [],
    ],
    [
      "withdraw",
      "u1",
      "DELETE /api/channels/c2/invites/i5",
      refusal(404, "not_found"),
      "This invite is no longer open",
      "",
      [],
    ],
    [
      "withdraw",
      "u1",
      "DELETE /api/channels/c2/invites/i5",
      { status: 503, body: { error: "overloaded", message: "Busy." } },
      "Waiting for an answer · Expires in 2 days",
      "Quib could not finish that. Try again in a moment.",
      ["Withdraw"],
    ],
  ])("%s answered %s, %j", async (action, authorId, line, answer, text, alert, actions) => {
    const give = held(service, line);
    const { user, router } = showCard(directInvite("open"), authorId);
    await user.click(
      screen.getByRole("button", { name: action === "join" ? "Join channel" : "Withdraw" }),
    );
    const busy = screen.getByRole("button", {
      name: action === "join" ? "Joining…" : "Withdrawing…",
    });
    expect(busy).toHaveProperty("disabled", true);
    const { status, body } = answer as { status: number; body?: unknown };
    await act(async () =>
      give(status === 204 ? new Response(null, { status }) : json(status, body)),
    );
    await waitFor(() => expect(stateLine().textContent).toBe(text));
    expect(within(card()).getByRole("alert").textContent).toBe(alert);
    expect(buttons()).toEqual(actions);
    expect(router.state.location.pathname).toBe("/direct/u2");
  });

  describe("at its expiry", () => {
    beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] }));
    afterEach(() => vi.useRealTimers());

    it("turns to expired by itself, just after the time", () => {
      showCard(directInvite("open", new Date(Date.now() + 90000).toISOString()), "u1");
      expect(stateLine().textContent).toBe("Waiting for an answer · Expires in 2 minutes");
      act(() => vi.advanceTimersByTime(90049));
      expect(stateLine().textContent).toBe("Waiting for an answer · Expires in 2 minutes");
      act(() => vi.advanceTimersByTime(1));
      expect(stateLine().textContent).toBe("This invite expired");
      expect(buttons()).toEqual([]);
    });

    it("waits out an expiry beyond the longest timer in more than one step", () => {
      showCard(directInvite("open", new Date(Date.now() + 30 * 86400000).toISOString()), "u2");
      expect(stateLine().textContent).toBe("Expires in 30 days");
      act(() => vi.advanceTimersByTime(2147483647));
      expect(stateLine().textContent).toBe("Expires in 5 days");
      act(() => vi.advanceTimersByTime(30 * 86400000 - 2147483647 + 50));
      expect(stateLine().textContent).toBe("This invite expired");
    });
  });
});
