// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { User } from "../../core/user";
import { standInForModalDialogs } from "../../test/dialogElement";
import { fakeService, refusal, type FakeService } from "../../test/fakeService";
import { reachSession } from "../../test/session";
import { VoiceSessionProvider } from "../../voice/session/VoiceSessionProvider";
import { SettingsMenu } from "../shell/SettingsMenu";
import { soleAdminLead } from "./soleAdmin";

// The settings menu and its dialogs on the real session and account operations, against a fake
// service. The e-mail watch's resync and events never fire here: only answers change the state.
const ada: User = {
  id: "u1",
  username: "ada",
  nickname: "Ada L.",
  avatarUrl: null,
  deleted: false,
};
const withPicture: User = { ...ada, avatarUrl: `/api/avatars/${"a".repeat(26)}.png` };

let service: FakeService = fakeService({ email: true });
standInForModalDialogs();

beforeAll(async () => {
  vi.stubGlobal("fetch", service.fetch);
  await reachSession(service, { status: "signed-in", user: ada });
  vi.unstubAllGlobals();
});

beforeEach(() => {
  service = fakeService({ email: true });
  vi.stubGlobal("fetch", service.fetch);
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const sent = (line: string) => service.sent().filter((request) => request.line === line);

function openMenu() {
  render(
    <MemoryRouter>
      <VoiceSessionProvider>
        <SettingsMenu />
      </VoiceSessionProvider>
    </MemoryRouter>,
  );
  fireEvent.click(screen.getByRole("button", { name: /^Settings/ }));
}

async function openDialog(entry: string, title: string) {
  openMenu();
  fireEvent.click(await screen.findByRole("menuitem", { name: new RegExp(`^${entry}`) }));
  return screen.findByRole("dialog", { name: title });
}

const field = (dialog: HTMLElement, label: string) =>
  within(dialog).getByLabelText(label) as HTMLInputElement;
const type = (input: HTMLInputElement, value: string) =>
  fireEvent.change(input, { target: { value } });
const noteOf = (input: HTMLInputElement) =>
  document.getElementById(input.getAttribute("aria-describedby") ?? "")?.textContent;

describe("the signed-in group of the menu", () => {
  it("names the user and offers the account dialogs", async () => {
    openMenu();
    await screen.findByRole("menuitem", { name: "Email address…" });
    const group = within(screen.getByRole("menu"))
      .getAllByRole("menuitem")
      .map((item) => item.textContent)
      .filter((label) => label!.endsWith("…") || label === "Sign out");
    expect(group).toEqual([
      "Voice settings…",
      "Edit profile…",
      "Email address…",
      "Your data…",
      "Delete account…",
      "Sign out",
    ]);
    expect(screen.getByText("Ada L. (ada)")).toBeTruthy();
  });
});

describe("the sole-admin alert", () => {
  it.each([
    [1, "You are the only admin of this channel, which others are in."],
    [2, "You are the only admin of these channels, which others are in."],
    [0, "You are the only admin of these channels, which others are in."],
  ])("for %i channels begins %s", (count, start) => {
    expect(soleAdminLead(count)).toBe(
      `${start} Make another member an admin, or delete the channel, first:`,
    );
  });
});

describe("deleting the account", () => {
  it.each([
    {
      what: "one shared channel",
      channels: [{ id: "c 1", name: "Crew" }],
      lead: "this channel",
      links: [["Crew", "/channels/c%201"]],
    },
    {
      what: "two channels, one entry unreadable",
      channels: [{ id: "c1", name: "Crew" }, { id: 7 }, { id: "c2", name: "Raid" }],
      lead: "these channels",
      links: [
        ["Crew", "/channels/c1"],
        ["Raid", "/channels/c2"],
      ],
    },
    { what: "an unreadable list", channels: "none", lead: "these channels", links: [] },
  ])("refused for $what names them and signs nothing out", async ({ channels, lead, links }) => {
    service.answer("DELETE /api/account", {
      status: 409,
      body: { error: "sole_admin", message: "Sole admin.", channels },
    });
    const dialog = await openDialog("Delete account…", "Delete account");
    type(field(dialog, "Your password"), "a long secret");
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete account" }));
    const alert = await within(dialog).findByText(new RegExp(`only admin of ${lead},`));
    const list = alert.closest("[role=alert]")!;
    expect(
      within(list as HTMLElement)
        .queryAllByRole("link")
        .map((link) => [link.textContent, link.getAttribute("href")]),
    ).toEqual(links);
    expect(sent("DELETE /api/account")[0]!.body).toEqual({ password: "a long secret" });
    expect(screen.getByRole("dialog", { name: "Delete account" })).toBeTruthy();
  });

  it.each([
    { answer: null, password: "", error: "Enter your password.", kept: "" },
    {
      answer: refusal(403, "wrong_password"),
      password: "not it",
      error: "Wrong password.",
      kept: "",
    },
  ])(
    "with $password shows $error on the emptied field",
    async ({ answer, password, error, kept }) => {
      if (answer) service.answer("DELETE /api/account", answer);
      const dialog = await openDialog("Delete account…", "Delete account");
      const input = field(dialog, "Your password");
      type(input, password);
      fireEvent.click(within(dialog).getByRole("button", { name: "Delete account" }));
      await waitFor(() => expect(noteOf(input)).toBe(error));
      expect(input.value).toBe(kept);
      expect(document.activeElement).toBe(input);
      expect(sent("DELETE /api/account")).toHaveLength(answer ? 1 : 0);
    },
  );

  it("shows the general failure text when the service cannot be reached", async () => {
    service.answer("DELETE /api/account", "offline");
    const dialog = await openDialog("Delete account…", "Delete account");
    type(field(dialog, "Your password"), "a long secret");
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete account" }));
    expect(
      await within(dialog).findByText(
        "Quib could not be reached. Check your connection and try again.",
      ),
    ).toBeTruthy();
  });

  it("switches to the data dialog from its note", async () => {
    const dialog = await openDialog("Delete account…", "Delete account");
    fireEvent.click(within(dialog).getByRole("button", { name: "Download your data" }));
    expect(await screen.findByRole("dialog", { name: "Your data" })).toBeTruthy();
    expect(screen.queryByRole("dialog", { name: "Delete account" })).toBeNull();
  });
});

// A file as the system's chooser hands it over.
function choose(dialog: HTMLElement, file: File) {
  const input = dialog.querySelector<HTMLInputElement>("input[type=file]")!;
  expect(input.accept).toBe("image/png,image/jpeg,image/webp,image/gif");
  Object.defineProperty(input, "files", { value: [file], configurable: true });
  fireEvent.change(input);
}

describe("the profile dialog", () => {
  it("refuses a picture over 8 MB without a request, each time it is chosen", async () => {
    const dialog = await openDialog("Edit profile…", "Profile");
    const big = new File([new Uint8Array(8.5 * 1024 * 1024)], "big.png", { type: "image/png" });
    const text = new File(["hi"], "notes.txt", { type: "text/plain" });
    for (const [file, refusal] of [
      [big, "Use a picture of at most 8 MB."],
      [text, "Use a PNG, JPEG, WebP or GIF picture."],
      [big, "Use a picture of at most 8 MB."],
    ] as const) {
      choose(dialog, file);
      expect(within(dialog).getByText(refusal)).toBeTruthy();
      expect(dialog.querySelector<HTMLInputElement>("input[type=file]")!.value).toBe("");
    }
    expect(sent("PUT /api/profile/avatar")).toHaveLength(0);
  });

  it.each([
    [refusal(400, "invalid_avatar", "the file is not a picture"), "The file is not a picture."],
    [refusal(413, "too_large"), "Use a picture of at most 8 MB."],
    [refusal(500, "internal"), "Quib could not finish that. Try again in a moment."],
  ])("shows a refused upload as its text", async (answer, text) => {
    service.answer("PUT /api/profile/avatar", answer);
    const dialog = await openDialog("Edit profile…", "Profile");
    choose(dialog, new File(["x"], "me.png", { type: "image/png" }));
    expect(await within(dialog).findByText(text)).toBeTruthy();
    expect(within(dialog).getByRole("button", { name: "Upload picture" })).toHaveProperty(
      "disabled",
      false,
    );
  });

  it("saves a picture, then removes it, saying so to screen readers", async () => {
    service.answer("PUT /api/profile/avatar", { status: 200, body: { user: withPicture } });
    service.answer("DELETE /api/profile/avatar", { status: 200, body: { user: ada } });
    const dialog = await openDialog("Edit profile…", "Profile");
    choose(dialog, new File(["png"], "me.png", { type: "image/png" }));
    expect(within(dialog).getByRole("button", { name: "Uploading…" })).toHaveProperty(
      "disabled",
      true,
    );
    await within(dialog).findByText("Picture saved.");
    fireEvent.click(within(dialog).getByRole("button", { name: "Remove" }));
    await within(dialog).findByText("Picture removed.");
    expect(within(dialog).getByRole("button", { name: "Upload picture" })).toBeTruthy();
    expect(within(dialog).queryByRole("button", { name: "Remove" })).toBeNull();
  });

  it.each([
    { typed: "  Ada   L. ", request: null },
    { typed: "", request: { nickname: "" } },
    { typed: " Countess ", request: { nickname: " Countess " } },
  ])("saving $typed closes, sending $request", async ({ typed, request }) => {
    service.answer("PATCH /api/profile", {
      status: 200,
      body: { user: { ...ada, nickname: null } },
    });
    const dialog = await openDialog("Edit profile…", "Profile");
    type(field(dialog, "Nickname"), typed);
    fireEvent.click(within(dialog).getByRole("button", { name: "Save" }));
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "Profile" })).toBeNull());
    expect(sent("PATCH /api/profile").map((seen) => seen.body)).toEqual(request ? [request] : []);
  });

  it.each([
    { typed: "x".repeat(33), answer: null, error: "Use at most 32 characters." },
    {
      typed: "Ada\u200F",
      answer: null,
      error: "Use letters, digits, punctuation, symbols, emoji and spaces.",
    },
    {
      typed: "Admin",
      answer: refusal(400, "invalid_nickname", "that nickname is reserved"),
      error: "That nickname is reserved.",
    },
  ])("keeps the dialog open for $typed with $error", async ({ typed, answer, error }) => {
    if (answer) service.answer("PATCH /api/profile", answer);
    const dialog = await openDialog("Edit profile…", "Profile");
    const input = field(dialog, "Nickname");
    type(input, typed);
    fireEvent.click(within(dialog).getByRole("button", { name: "Save" }));
    await waitFor(() => expect(noteOf(input)).toBe(error));
    expect(document.activeElement).toBe(input);
    expect(sent("PATCH /api/profile")).toHaveLength(answer ? 1 : 0);
  });
});

const record = (address: string | null, pendingAddress: string | null) => ({
  status: 200,
  body: { address, pendingAddress },
});

describe("the e-mail dialog", () => {
  it("sends a link to a new address and shows it as waiting", async () => {
    service.answer("GET /api/account/email", record(null, null));
    service.answer("PUT /api/account/email", record(null, "ada@example.org"));
    const dialog = await openDialog("Email address…", "Email address");
    const address = await within(dialog).findByLabelText("Email address");
    expect(document.activeElement).toBe(address);
    fireEvent.click(within(dialog).getByRole("button", { name: "Send link" }));
    expect(noteOf(address as HTMLInputElement)).toBe("Enter an email address.");
    expect(noteOf(field(dialog, "Your password"))).toBe("Enter your password.");
    type(address as HTMLInputElement, "ada@Example.ORG");
    type(field(dialog, "Your password"), "a long secret");
    fireEvent.click(within(dialog).getByRole("button", { name: "Send link" }));
    await within(dialog).findByText("Waiting for confirmation");
    expect(sent("PUT /api/account/email")[0]!.body).toEqual({
      address: "ada@Example.ORG",
      password: "a long secret",
    });
    expect(within(dialog).getByText("A link is on its way to ada@example.org.")).toBeTruthy();
    expect(
      within(dialog).getByText(
        "Open the link mailed to this address within 24 hours. Nothing came? Check your spam folder, or send it again.",
      ),
    ).toBeTruthy();
    expect(within(dialog).getByRole("button", { name: "Use another address" })).toBeTruthy();
  });

  it.each([
    [refusal(400, "invalid_email"), "Email address", "Use an address such as alex@example.org."],
    [refusal(403, "wrong_password"), "Your password", "Wrong password."],
  ])("shows a refused change on its field", async (answer, label, error) => {
    service.answer("GET /api/account/email", record(null, null));
    service.answer("PUT /api/account/email", answer);
    const dialog = await openDialog("Email address…", "Email address");
    type(await within(dialog).findByLabelText("Email address"), "ada@example.org");
    type(field(dialog, "Your password"), "a long secret");
    fireEvent.click(within(dialog).getByRole("button", { name: "Send link" }));
    await waitFor(() => expect(noteOf(field(dialog, label))).toBe(error));
    expect(field(dialog, "Your password").value).toBe(
      label === "Your password" ? "" : "a long secret",
    );
  });

  it("removes the confirmed address, emptying the password after a wrong one", async () => {
    service.answer("GET /api/account/email", record("ada@example.org", "new@example.org"));
    service.answer("PUT /api/account/email", refusal(403, "wrong_password"), record(null, null));
    const dialog = await openDialog("Email address…", "Email address");
    await within(dialog).findByText("Confirmed. It can reset your password.");
    expect(
      within(dialog).getByText(
        "Open the link mailed to this address within 24 hours. Until then, your confirmed address stays. Nothing came? Check your spam folder, or send it again.",
      ),
    ).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Remove" }));
    const password = field(dialog, "Your password");
    type(password, "not it");
    fireEvent.click(within(dialog).getByRole("button", { name: "Remove address" }));
    await waitFor(() => expect(noteOf(password)).toBe("Wrong password."));
    expect(password.value).toBe("");
    type(password, "a long secret");
    fireEvent.click(within(dialog).getByRole("button", { name: "Remove address" }));
    await within(dialog).findByText("Your address is removed.");
    expect(sent("PUT /api/account/email").map((seen) => seen.body)).toEqual([
      { address: "", password: "not it" },
      { address: "", password: "a long secret" },
    ]);
    expect(within(dialog).queryByText("Your address")).toBeNull();
  });

  it("says the service was not reached when the state never loaded", async () => {
    service.answer("GET /api/account/email", "offline");
    const dialog = await openDialog("Email address…", "Email address");
    expect(
      await within(dialog).findByText(
        "Quib could not be reached. Check your connection and try again.",
      ),
    ).toBeTruthy();
  });

  it("cancels the pending address and takes the answered state", async () => {
    service.answer("GET /api/account/email", record("ada@example.org", "new@example.org"));
    service.answer("DELETE /api/account/email/pending", record("ada@example.org", null));
    const dialog = await openDialog("Email address…", "Email address");
    await within(dialog).findByText("Waiting for confirmation");
    await act(async () => {
      fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    });
    await within(dialog).findByText("The new address is cancelled.");
    expect(within(dialog).queryByText("Waiting for confirmation")).toBeNull();
  });
});
