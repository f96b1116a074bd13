// Link invites in Chromium against the real service: a signed-out user opens an admin's link,
// signs in from the invite banner and joins; a removed member's old links stay shut; axe finds
// nothing serious on the invite page and the banner in either theme.
import type { BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { useBrowserWithService } from "../lib/fixtures";
import { scan } from "./a11y-steps";
import { signInThroughScreen } from "./auth-steps";
import { ok, register, type Account } from "./service-client";

const ui = useBrowserWithService();
const contexts: BrowserContext[] = [];

afterAll(async () => {
  await Promise.all(contexts.map((context) => context.close()));
});

async function freshPage(theme: "dark" | "light" = "dark"): Promise<Page> {
  // The content security policy would refuse the injected axe-core script.
  const context = await ui.browser.newContext({
    viewport: { width: 1200, height: 800 },
    bypassCSP: true,
  });
  await context.addInitScript((choice) => localStorage.setItem("quib.theme", choice), theme);
  contexts.push(context);
  return context.newPage();
}

async function signedInPage(account: Account, theme: "dark" | "light" = "dark"): Promise<Page> {
  const page = await freshPage(theme);
  await page.goto(`${ui.service.origin}/sign-in`);
  await signInThroughScreen(page, account.username, account.password);
  await page.waitForURL((url) => url.pathname === "/friends");
  return page;
}

async function newLink(owner: Account, channelId: string): Promise<string> {
  const { code } = await ok(ui.service, "POST", `/api/channels/${channelId}/invites`, {
    token: owner.token,
    body: { expiresIn: 604800, maxUses: 0 },
  });
  return `${ui.service.origin}/invite#${code}`;
}

let ana: Account;
let bo: Account;
let channel: { id: string; name: string };

beforeAll(async () => {
  [ana, bo] = [await register(ui.service), await register(ui.service)];
  ({ channel } = await ok(ui.service, "POST", "/api/channels", {
    token: ana.token,
    body: { name: "Raid night" },
  }));
});

describe("a link invite", () => {
  it("takes a signed-out user through the banner's sign-in into the channel", async () => {
    const link = await newLink(ana, channel.id);
    const page = await freshPage();
    await page.goto(link);
    await page.getByRole("heading", { name: "Create an account" }).waitFor();
    const banner = page.getByRole("region", { name: "Your invite" });
    await banner.getByText(`${ana.username} invited you to join`).waitFor();
    expect(await banner.getByText("Raid night").isVisible()).toBe(true);
    expect(await banner.getByText("1 member · Expires in 7 days").isVisible()).toBe(true);
    expect(await banner.getByText("Create an account or sign in, then join.").isVisible()).toBe(
      true,
    );

    await page.getByRole("link", { name: "Sign in" }).click();
    await page.getByRole("heading", { name: "Sign in" }).waitFor();
    await banner.getByText("Raid night").waitFor();
    await signInThroughScreen(page, bo.username, bo.password);

    await page.waitForURL((url) => url.pathname === "/invite");
    expect(new URL(page.url()).hash).toBe(new URL(link).hash);
    const card = page.getByRole("region", { name: "Invite" });
    await card.getByText(`${ana.username} invited you to join`).waitFor();
    await card.getByRole("button", { name: "Join channel" }).click();
    await page.waitForURL((url) => url.pathname === `/channels/${channel.id}`);

    // Both are members now: each has the channel in the rail, is told so by the link, and the
    // service lists both.
    for (const person of [page, await signedInPage(ana)]) {
      const rail = person.getByRole("navigation", { name: "Channels" });
      await rail.getByRole("link", { name: "Raid night" }).waitFor();
      await person.goto(link);
      await person.getByText("You are a member already.").waitFor();
      const open = person.getByRole("link", { name: "Open channel" });
      expect(await open.getAttribute("href")).toBe(`/channels/${channel.id}`);
    }
    const { members } = await ok(ui.service, "GET", `/api/channels/${channel.id}/members`, {
      token: ana.token,
    });
    expect(
      members.map((member: { user: { username: string } }) => member.user.username).sort(),
    ).toEqual([ana.username, bo.username].sort());
  });

  it("made before a removal keeps the removed member out; a new one lets them back", async () => {
    const old = await newLink(ana, channel.id);
    await ok(ui.service, "DELETE", `/api/channels/${channel.id}/members/${bo.userId}`, {
      token: ana.token,
    });
    const page = await signedInPage(bo);
    await page.goto(old);
    const removed =
      "A channel admin removed you from this channel. To come back, ask for a new invite.";
    await page.getByRole("alert").getByText(removed).waitFor();
    expect(await page.getByRole("link", { name: "Go home" }).isVisible()).toBe(true);
    expect(await page.getByRole("button", { name: "Join channel" }).count()).toBe(0);

    await page.goto(await newLink(ana, channel.id));
    await page.getByRole("button", { name: "Join channel" }).click();
    await page.waitForURL((url) => url.pathname === `/channels/${channel.id}`);
  });

  it("opened without its code says it is not whole", async () => {
    const page = await signedInPage(bo);
    await page.goto(`${ui.service.origin}/invite`);
    await page
      .getByRole("alert")
      .getByText("This invite link is not whole. Copy all of it, or ask for a new one.")
      .waitFor();
    await page.getByRole("link", { name: "Go home" }).click();
    await page.waitForURL((url) => url.pathname === "/friends");
  });
});

describe.each(["dark", "light"] as const)("axe in the %s theme", (theme) => {
  it("finds nothing serious on the banner and the invite page", async () => {
    const carol = await register(ui.service);
    const link = await newLink(ana, channel.id);
    const signedOut = await freshPage(theme);
    await signedOut.goto(link);
    await signedOut.getByText("Create an account or sign in, then join.").waitFor();
    expect(await scan(signedOut)).toEqual([]);

    const page = await signedInPage(carol, theme);
    await page.goto(link);
    await page.getByRole("button", { name: "Join channel" }).waitFor();
    expect(await scan(page)).toEqual([]);
    await page.goto(`${ui.service.origin}/invite#${"A".repeat(26)}`);
    await page.getByRole("link", { name: "Go home" }).waitFor();
    expect(await scan(page)).toEqual([]);
  });
});
