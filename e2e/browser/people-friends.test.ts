// Friends and direct chats in Chromium, two people in two pages against the real service: a
// request by username (typed with spaces and capitals) accepted, a chat both ways, 150 unread
// messages shown as "99+", removing the friend closes the chat, blocking and unblocking from the
// chat, the friends view and the members panel of a shared channel; and axe finds nothing
// serious on the friends view, a direct chat and the profile panel in either theme.
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { artifactPath, launchChromium } from "../lib/chromium";
import { startService, type ServiceHandle } from "../lib/service";
import { scan } from "./a11y-steps";
import { signedInPage } from "./auth-steps";
import { befriend, ok, register, type Account } from "./service-client";

let browser: Browser;
let service: ServiceHandle;
const contexts: BrowserContext[] = [];

beforeAll(async () => {
  // 150 messages in a few seconds: far above the usual limit of direct sends.
  service = await startService({ flags: ["--rate-limit", "direct-send=1000/10"] });
  browser = await launchChromium();
});

afterAll(async () => {
  await Promise.all(contexts.map((context) => context.close()));
  await browser?.close();
  await service?.dispose();
});

interface Person {
  account: Account;
  page: Page;
}

async function signedIn(account: Account, theme: "dark" | "light" = "dark"): Promise<Person> {
  const page = await signedInPage(browser, service.origin, account, { theme });
  contexts.push(page.context());
  return { account, page };
}

const main = (page: Page) => page.getByRole("main");
const chatList = (page: Page) => page.getByRole("list", { name: "Direct chats" });
const composer = (page: Page, name: string) =>
  page.getByRole("textbox", { name: `Message ${name}` });

async function confirm(page: Page, title: string, button: string) {
  const dialog = page.getByRole("dialog", { name: title });
  await dialog.getByRole("button", { name: button, exact: true }).click();
  await dialog.waitFor({ state: "detached" });
}

let ana: Person;
let bo: Person;

beforeAll(async () => {
  const [anaAccount, boAccount] = [await register(service), await register(service)];
  [ana, bo] = [await signedIn(anaAccount), await signedIn(boAccount)];
});

describe("two friends", () => {
  it("ask by username with spaces around it, and accept", async () => {
    const field = ana.page.getByLabel(/^Their username/);
    await field.fill(`  ${bo.account.username.toUpperCase()}  `);
    await ana.page.getByRole("button", { name: "Send request" }).click();
    await ana.page.getByText(`Request sent to ${bo.account.username}.`).waitFor();
    expect(await field.inputValue()).toBe("");

    const pending = bo.page.getByRole("list", { name: "Pending" });
    await pending.getByText("Wants to be your friend").waitFor();
    await bo.page
      .getByRole("button", { name: `Accept request from ${ana.account.username}` })
      .click();
    await bo.page.getByRole("list", { name: "Friends" }).getByText(ana.account.username).waitFor();
    await ana.page.getByRole("list", { name: "Friends" }).getByText(bo.account.username).waitFor();
    expect(await ana.page.getByRole("list", { name: "Pending" }).count()).toBe(0);
  });

  it("chat both ways", async () => {
    await ana.page.getByRole("link", { name: `Message ${bo.account.username}` }).click();
    await ana.page
      .getByText(`This is the start of your direct chat with ${bo.account.username}.`)
      .waitFor();
    await composer(ana.page, bo.account.username).fill("hello there");
    await composer(ana.page, bo.account.username).press("Enter");

    const link = chatList(bo.page).getByRole("link", { name: new RegExp(ana.account.username) });
    await expect.poll(() => link.textContent()).toContain("hello there");
    await link.click();
    await main(bo.page).getByText("hello there").waitFor();
    await composer(bo.page, ana.account.username).fill("hi back");
    await composer(bo.page, ana.account.username).press("Enter");
    await main(ana.page).getByText("hi back").waitFor();
    await chatList(ana.page).getByText("hi back").waitFor();
    await chatList(bo.page).getByText("You: hi back").waitFor();
  });

  it("shows 150 unread messages as 99+", async () => {
    await bo.page.getByRole("link", { name: /^All friends/ }).click();
    await bo.page.waitForURL((url) => url.pathname === "/friends");
    for (let index = 1; index <= 150; index += 1)
      await ok(service, "POST", `/api/direct-chats/${bo.account.userId}/messages`, {
        token: ana.account.token,
        body: { text: `news ${index}`, nonce: crypto.randomUUID() },
      });
    const link = chatList(bo.page).getByRole("link", { name: new RegExp(ana.account.username) });
    await expect.poll(() => link.textContent(), { timeout: 15000 }).toContain("99+ unread");
    expect(await link.textContent()).toContain("news 150");
    expect(
      await bo.page
        .getByRole("link", { name: "Home: friends and direct chats, 1 unread direct chat" })
        .count(),
    ).toBe(1);
  });

  it("closes the chat when the friendship ends", async () => {
    await ana.page.getByRole("link", { name: /^All friends/ }).click();
    await ana.page.getByRole("button", { name: `More options for ${bo.account.username}` }).click();
    await ana.page.getByRole("menuitem", { name: "Remove friend…" }).click();
    await confirm(ana.page, `Remove ${bo.account.username} as a friend?`, "Remove friend");
    await ana.page
      .getByText("No friends yet. People show up here when they accept your request.")
      .waitFor();

    await chatList(bo.page)
      .getByRole("link", { name: new RegExp(ana.account.username) })
      .click();
    await bo.page
      .getByText(
        `You are no longer friends with ${ana.account.username}. Send them a friend request to write again.`,
      )
      .waitFor();
    expect(await composer(bo.page, ana.account.username).isDisabled()).toBe(true);
  });

  it("blocks and unblocks from the chat and the friends view", async () => {
    const name = bo.account.username;
    await chatList(ana.page)
      .getByRole("link", { name: new RegExp(name) })
      .click();
    await ana.page.getByRole("button", { name: `More options for ${name}` }).click();
    await ana.page.getByRole("menuitem", { name: "Block…" }).click();
    await confirm(ana.page, `Block ${name}?`, "Block");
    await ana.page
      .getByText(`You have blocked ${name}. Neither of you can write here while the block lasts.`)
      .waitFor();

    await ana.page.getByRole("link", { name: /^All friends/ }).click();
    const blocked = ana.page.getByRole("list", { name: "Blocked" });
    await blocked.getByText(`Blocked`).waitFor();
    await blocked.getByRole("button", { name: `Unblock ${name}` }).click();
    await blocked.waitFor({ state: "detached" });
    // The block is gone at the service too.
    const { blocks } = await ok(service, "GET", "/api/blocks", { token: ana.account.token });
    expect(blocks).toEqual([]);
  });

  it("blocks and unblocks from the members panel of a shared channel", async () => {
    const { channel } = await ok(service, "POST", "/api/channels", {
      token: ana.account.token,
      body: { name: "Shared place" },
    });
    await ok(service, "POST", `/api/channels/${channel.id}/rooms`, {
      token: ana.account.token,
      body: { kind: "text", name: "general" },
    });
    const { code } = await ok(service, "POST", `/api/channels/${channel.id}/invites`, {
      token: ana.account.token,
      body: { expiresIn: 3600, maxUses: 0 },
    });
    await ok(service, "POST", "/api/invites/accept", { token: bo.account.token, body: { code } });

    const name = bo.account.username;
    await ana.page.getByRole("link", { name: "Shared place" }).click();
    const members = ana.page.getByRole("complementary", { name: "Members of Shared place" });
    await members.getByText(name).waitFor();
    await members.getByRole("button", { name: `Actions for ${name}` }).click();
    await ana.page.getByRole("menuitem", { name: "Block…" }).click();
    await confirm(ana.page, `Block ${name}?`, "Block");
    await expect.poll(() => members.textContent()).toContain(" · Blocked");

    await members.getByRole("button", { name: `Actions for ${name}` }).click();
    await ana.page.getByRole("menuitem", { name: "Unblock…" }).click();
    await confirm(ana.page, `Unblock ${name}?`, "Unblock");
    await expect.poll(() => members.textContent()).not.toContain(" · Blocked");
  });
});

describe.each(["dark", "light"] as const)("%s theme", (theme) => {
  it("the friends view, a direct chat and the profile have no serious findings", async () => {
    const [one, two] = [await register(service), await register(service)];
    await befriend(service, one, two);
    await ok(service, "POST", "/api/friends/requests", {
      token: one.token,
      body: { username: ana.account.username },
    });
    await ok(service, "POST", `/api/direct-chats/${two.userId}/messages`, {
      token: one.token,
      body: { text: "a line to look at", nonce: crypto.randomUUID() },
    });
    const { page } = await signedIn(one, theme);
    await page.getByRole("list", { name: "Friends" }).getByText(two.username).waitFor();
    await page.getByRole("list", { name: "Pending" }).waitFor();
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe(theme);
    await page.screenshot({ path: artifactPath(`friends-view-${theme}.png`) });
    expect(await scan(page)).toEqual([]);

    await page.getByRole("link", { name: `Message ${two.username}` }).click();
    await main(page).getByText("a line to look at").waitFor();
    const profile = page.getByRole("complementary", { name: `Profile of ${two.username}` });
    await profile.getByText("Friends since").waitFor();
    await profile.getByText("You share no channels.").waitFor();
    await page.screenshot({ path: artifactPath(`direct-chat-profile-${theme}.png`) });
    expect(await scan(page)).toEqual([]);
  });
});
