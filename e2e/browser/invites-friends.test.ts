// Invites to friends in Chromium against the real service: a member invites a friend from the
// invite dialog, the invite shows as a card in the direct chat of both, the friend joins from the
// card and both cards turn accepted; a withdrawn invite reads withdrawn on both sides; a chat open
// while the other person deletes their account turns deleted at once, its card withdrawn; axe
// finds nothing serious on the dialog with friends or on the cards, in both themes.
import type { BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { artifactPath, launchChromium } from "../lib/chromium";
import { startService, type ServiceHandle } from "../lib/service";
import type { Browser } from "playwright-core";
import { scan } from "./a11y-steps";
import { signedInPage as openSignedIn } from "./auth-steps";
import { befriend, ok, register, type Account } from "./service-client";

let service: ServiceHandle;
let browser: Browser;
const contexts: BrowserContext[] = [];

beforeAll(async () => {
  service = await startService();
  browser = await launchChromium();
});

afterAll(async () => {
  await Promise.all(contexts.map((context) => context.close()));
  await browser?.close();
  await service?.dispose();
});

async function signedInPage(account: Account, theme: "dark" | "light"): Promise<Page> {
  const page = await openSignedIn(browser, service.origin, account, { theme });
  contexts.push(page.context());
  return page;
}

async function openInviteDialog(page: Page, channel: { id: string; name: string }) {
  await page.goto(`${service.origin}/channels/${channel.id}`);
  await page.getByRole("button", { name: channel.name, exact: true }).click();
  await page.getByRole("menuitem", { name: "Invite people…" }).click();
  const dialog = page.getByRole("dialog", { name: `Invite people to ${channel.name}` });
  await dialog.waitFor();
  return dialog;
}

async function openCard(page: Page, friend: Account, channelName: string) {
  await page.goto(`${service.origin}/direct/${friend.userId}`);
  const card = page.getByRole("region", { name: `Invite to join ${channelName}` });
  await card.waitFor();
  return card;
}

// A new channel of `from`, and an invite to it sent in the chat with `to`, valid for 2 hours.
async function inviteInChat(from: Account, to: Account, name: string) {
  const { channel } = await ok(service, "POST", "/api/channels", {
    token: from.token,
    body: { name },
  });
  await ok(service, "POST", `/api/direct-chats/${to.userId}/invites`, {
    token: from.token,
    body: { channelId: channel.id, expiresIn: 7200, nonce: crypto.randomUUID() },
  });
}

const stateLine = (card: ReturnType<Page["getByRole"]>) => card.locator(".invite-card__state");

let ana: Account;
let bo: Account;

beforeAll(async () => {
  [ana, bo] = [await register(service), await register(service)];
  await befriend(service, ana, bo);
});

describe.each(["dark", "light"] as const)("in the %s theme", (theme) => {
  it("a friend invited from the dialog joins from the card in their chat", async () => {
    const name = `Guild ${theme}`;
    const { channel } = await ok(service, "POST", "/api/channels", {
      token: ana.token,
      body: { name },
    });
    const sender = await signedInPage(ana, theme);
    const dialog = await openInviteDialog(sender, channel);
    await dialog.getByRole("heading", { name: "Invite friends · 1" }).waitFor();
    expect(await scan(sender)).toEqual([]);
    await dialog.getByRole("button", { name: `Invite ${bo.username}` }).click();
    await dialog.getByRole("button", { name: "Invited" }).waitFor();
    await dialog.getByText(`For ${bo.username} · Expires in 7 days`).waitFor();
    expect(await scan(sender)).toEqual([]);

    const sent = await openCard(sender, bo, name);
    expect(await stateLine(sent).innerText()).toBe("Waiting for an answer · Expires in 7 days");
    const receiver = await signedInPage(bo, theme);
    const received = await openCard(receiver, ana, name);
    expect(await stateLine(received).innerText()).toBe("Expires in 7 days");
    await receiver.screenshot({ path: artifactPath(`direct-chat-invite-card-${theme}.png`) });
    expect(await scan(receiver)).toEqual([]);

    await received.getByRole("button", { name: "Join channel" }).click();
    await receiver.waitForURL((url) => url.pathname === `/channels/${channel.id}`);
    await sent.getByText("Accepted").waitFor();
    expect(await scan(sender)).toEqual([]);
    const joined = await openCard(receiver, ana, name);
    await joined.getByText("You joined").waitFor();
    expect(await joined.getByRole("link", { name: "Open channel" }).getAttribute("href")).toBe(
      `/channels/${channel.id}`,
    );
  });
});

describe("withdrawing", () => {
  it("turns the card withdrawn in both chats", async () => {
    const name = "Withdrawn guild";
    await inviteInChat(ana, bo, name);
    const sender = await signedInPage(ana, "dark");
    const receiver = await signedInPage(bo, "dark");
    const sent = await openCard(sender, bo, name);
    const received = await openCard(receiver, ana, name);
    expect(await stateLine(received).innerText()).toBe("Expires in 2 hours");
    await sent.getByRole("button", { name: "Withdraw" }).click();
    await sent.getByText("This invite was withdrawn").waitFor();
    await received.getByText("This invite was withdrawn").waitFor();
    expect(await received.getByRole("button", { name: "Join channel" }).count()).toBe(0);
  });
});

describe("an account deleted while its chat is open", () => {
  it("shows the chat, its rows and its card as deleted at once", async () => {
    const [cy, di] = [await register(service), await register(service)];
    await befriend(service, cy, di);
    await ok(service, "POST", `/api/direct-chats/${cy.userId}/messages`, {
      token: di.token,
      body: { text: "see you there", nonce: crypto.randomUUID() },
    });
    // Di is alone in the channel, so it goes with her account.
    const name = "Gone guild";
    await inviteInChat(di, cy, name);
    const page = await signedInPage(cy, "dark");
    const card = await openCard(page, di, name);
    const main = page.getByRole("main");
    await main.getByRole("heading", { name: di.username, level: 1 }).waitFor();
    await card.getByRole("button", { name: "Join channel" }).waitFor();

    await ok(service, "DELETE", "/api/account", {
      token: di.token,
      body: { password: di.password },
    });
    await main
      .getByText("This account is deleted. You keep the chat, but nobody can write in it.")
      .waitFor();
    await card.getByText("This invite was withdrawn").waitFor();
    expect(await card.getByRole("button", { name: "Join channel" }).count()).toBe(0);
    expect(await main.getByRole("heading", { name: "Deleted user", level: 1 }).count()).toBe(1);
    expect(await main.locator(".conv-head").allInnerTexts()).toEqual([
      expect.stringMatching(/^Deleted user/),
    ]);
    expect(await main.innerText()).not.toContain(di.username);
    expect(await page.getByRole("textbox", { name: "Message Deleted user" }).isDisabled()).toBe(
      true,
    );
  });
});
