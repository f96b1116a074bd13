// @vitest-environment jsdom
import { act, cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { createMemoryRouter, RouterProvider, useLocation } from "react-router";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { channels } from "../../core/channels/channels";
import type { Invite } from "../../core/channels/records";
import { fakeService, refusal, type FakeService } from "../../test/fakeService";
import { standInForModalDialogs } from "../../test/dialogElement";
import { reachSession } from "../../test/session";
import { RegisterScreen, SignInScreen } from "../auth";
import { InviteDialog, InvitePage, JoinDialog } from ".";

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
      "Works for 1 day, for one person. Copy it now: Quib shows it only once. In the Windows or Mac app, paste it under + › Join a channel.",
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
