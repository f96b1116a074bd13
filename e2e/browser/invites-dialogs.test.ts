// The invite and join dialogs in Chromium against the real service: an admin makes a link in
// the channel menu's invite dialog, another user pastes it into the join dialog and joins, the
// used-up link leaves the admin's list, and axe finds nothing serious on either dialog.
import type { BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { useBrowserWithService } from "../lib/fixtures";
import { scan } from "./a11y-steps";
import { signedInPage as openSignedIn } from "./auth-steps";
import { ok, register, type Account } from "./service-client";

const ui = useBrowserWithService();
const contexts: BrowserContext[] = [];

afterAll(async () => {
  await Promise.all(contexts.map((context) => context.close()));
});

async function signedInPage(account: Account, theme: "dark" | "light"): Promise<Page> {
  const page = await openSignedIn(ui.browser, ui.service.origin, account, {
    theme,
    context: { permissions: ["clipboard-read", "clipboard-write"] },
  });
  contexts.push(page.context());
  return page;
}

async function openInviteDialog(page: Page, channel: { id: string; name: string }) {
  await page.goto(`${ui.service.origin}/channels/${channel.id}`);
  await page.getByRole("button", { name: channel.name, exact: true }).click();
  await page.getByRole("menuitem", { name: "Invite people…" }).click();
  const dialog = page.getByRole("dialog", { name: `Invite people to ${channel.name}` });
  await dialog.waitFor();
  return dialog;
}

let ana: Account;
let bo: Account;

beforeAll(async () => {
  [ana, bo] = [await register(ui.service), await register(ui.service)];
});

describe.each(["dark", "light"] as const)("in the %s theme", (theme) => {
  it("an admin's link, pasted into the join dialog, brings the other user in", async () => {
    const { channel } = await ok(ui.service, "POST", "/api/channels", {
      token: ana.token,
      body: { name: `Raid night ${theme}` },
    });
    const admin = await signedInPage(ana, theme);
    const dialog = await openInviteDialog(admin, channel);
    await dialog.getByText("This channel has no invites.").waitFor();
    await dialog.getByLabel("Expires after").selectOption({ label: "1 day" });
    await dialog.getByLabel("Max uses").selectOption({ label: "1" });
    await dialog.getByRole("button", { name: "Create invite link" }).click();
    const field = dialog.getByLabel("Invite link", { exact: true });
    await field.waitFor();
    const link = await field.inputValue();
    expect(link).toMatch(new RegExp(`^${ui.service.origin}/invite#[A-Z2-7]{26}$`));
    await dialog.getByRole("button", { name: "Copy" }).click();
    await dialog.getByRole("button", { name: "Copied" }).waitFor();
    expect(await admin.evaluate(() => navigator.clipboard.readText())).toBe(link);
    expect(await dialog.getByRole("list", { name: "Invites" }).innerText()).toContain(
      "Expires in 1 day · 0 of 1 use",
    );
    expect(await scan(admin)).toEqual([]);

    const guest = await signedInPage(bo, theme);
    await guest.getByRole("button", { name: "Create or join a channel" }).click();
    await guest
      .getByRole("dialog", { name: "Create a channel" })
      .getByRole("button", { name: "Join a channel" })
      .click();
    const join = guest.getByRole("dialog", { name: "Join a channel" });
    await join.getByLabel("Invite link or code").fill("not a code");
    await join.getByRole("button", { name: "Continue" }).click();
    await join
      .getByText("That is not an invite link or code. Check that you copied all of it.")
      .waitFor();
    expect(await scan(guest)).toEqual([]);
    await join.getByLabel("Invite link or code").fill(link);
    await join.getByRole("button", { name: "Continue" }).click();
    await guest.waitForURL((url) => url.pathname === "/invite");
    await guest.getByRole("button", { name: "Join channel" }).click();
    await guest.waitForURL((url) => url.pathname === `/channels/${channel.id}`);

    // Used up, the link is no longer open: the admin's list is empty again after reopening.
    await admin.keyboard.press("Escape");
    const again = await openInviteDialog(admin, channel);
    await again.getByText("This channel has no invites.").waitFor();
  });
});

describe("withdrawing", () => {
  it("takes the link out of the list and out of use", async () => {
    const { channel } = await ok(ui.service, "POST", "/api/channels", {
      token: ana.token,
      body: { name: "Withdrawn" },
    });
    const admin = await signedInPage(ana, "dark");
    const dialog = await openInviteDialog(admin, channel);
    await dialog.getByRole("button", { name: "Create invite link" }).click();
    const link = await dialog.getByLabel("Invite link", { exact: true }).inputValue();
    await dialog.getByRole("button", { name: /^Withdraw invite by / }).click();
    await dialog.getByText("This channel has no invites.").waitFor();
    const code = new URL(link).hash.slice(1);
    const answer = await fetch(`${ui.service.origin}/api/invites/preview`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ code }),
    });
    expect(answer.status).toBe(404);
  });
});
