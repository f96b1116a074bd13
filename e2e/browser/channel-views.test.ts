// The channel views in Chromium against the real service: an admin builds a channel through the
// screens, a second user who joined by invite sees it change live, and axe finds nothing serious
// on the channel view and its members panel in either theme.
import type { BrowserContext, Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { useBrowserWithService } from "../lib/fixtures";
import { scan, slowAnimations } from "./a11y-steps";
import { registerThroughScreen, uniqueName } from "./auth-steps";

const ui = useBrowserWithService();
const password = "a long enough secret";
const contexts: BrowserContext[] = [];

afterAll(async () => {
  await Promise.all(contexts.map((context) => context.close()));
});

interface Person {
  context: BrowserContext;
  page: Page;
  username: string;
}

async function registered(prefix: string): Promise<Person> {
  // The content security policy would refuse the injected axe-core script.
  const context = await ui.browser.newContext({
    viewport: { width: 1200, height: 800 },
    bypassCSP: true,
  });
  contexts.push(context);
  const page = await context.newPage();
  const username = uniqueName(prefix);
  await page.goto(`${ui.service.origin}/register`);
  await registerThroughScreen(page, username, password);
  await page.getByRole("navigation", { name: "Home" }).waitFor();
  return { context, page, username };
}

// The name form of an open dialog, filled and sent.
async function submitName(page: Page, dialog: string, name: string, submit: string) {
  const form = page.getByRole("dialog", { name: dialog });
  await form.getByLabel("Name").fill(name);
  await form.getByRole("button", { name: submit }).click();
  await form.waitFor({ state: "detached" });
}

const roomNames = (page: Page, list: "Text rooms" | "Voice rooms") =>
  page.getByRole("list", { name: list }).getByRole("link").allTextContents();

const channelPath = (page: Page) => /^\/channels\/[^/]+/.exec(new URL(page.url()).pathname)![0];

let ana: Person;
let bo: Person;
let channelAt: string;

beforeAll(async () => {
  [ana, bo] = [await registered("chv_ana"), await registered("chv_bo")];
});

describe("an admin builds a channel", () => {
  it("creates the channel, a text and a voice room, renames and moves rooms", async () => {
    const { page } = ana;
    await page.getByRole("button", { name: "Create or join a channel" }).click();
    await submitName(page, "Create a channel", "Raid night", "Create channel");
    await page.getByRole("heading", { name: "No rooms yet" }).waitFor();
    channelAt = channelPath(page);

    await page.getByRole("main").getByRole("button", { name: "Create text room" }).click();
    await submitName(page, "Create a text room", "general", "Create text room");
    await page.waitForURL(/\/text\/[^/]+$/);
    await page.getByRole("heading", { level: 1, name: "general" }).waitFor();

    const rooms = page.getByRole("navigation", { name: "Rooms in Raid night" });
    await rooms.getByRole("button", { name: "Create voice room" }).click();
    await submitName(page, "Create a voice room", "Lounge", "Create voice room");
    await page.waitForURL(/\/voice\/[^/]+$/);
    await rooms.getByRole("button", { name: "Create text room" }).click();
    await submitName(page, "Create a text room", "news", "Create text room");
    await page.getByRole("heading", { level: 1, name: "news" }).waitFor();
    expect(await roomNames(page, "Text rooms")).toEqual(["general", "news"]);
    expect(await roomNames(page, "Voice rooms")).toEqual(["Lounge"]);

    await rooms.getByRole("button", { name: "Actions for news" }).click();
    await page.getByRole("menuitem", { name: "Rename room…" }).click();
    await submitName(page, "Rename news", "updates", "Save");
    await page.getByRole("heading", { level: 1, name: "updates" }).waitFor();

    await rooms.getByRole("button", { name: "Actions for updates" }).click();
    await page.getByRole("menuitem", { name: "Move up" }).click();
    await expect
      .poll(() => rooms.getByRole("status").textContent())
      .toBe("updates moved to place 1 of 2.");
    expect(await roomNames(page, "Text rooms")).toEqual(["updates", "general"]);
    expect(
      await page.evaluate(() => document.activeElement?.hasAttribute("data-room-actions")),
    ).toBe(true);
  });

  it("a member who joined by invite sees the rooms change live, without admin actions", async () => {
    const code = await ana.page.evaluate(async (path) => {
      const response = await fetch(`/api${path}/invites`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ expiresIn: 3600, maxUses: 0 }),
      });
      return ((await response.json()) as { code: string }).code;
    }, channelAt);
    const joined = await bo.page.evaluate(async (invite) => {
      const response = await fetch("/api/invites/accept", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ code: invite }),
      });
      return response.status;
    }, code);
    expect(joined).toBe(200);

    const { page } = bo;
    await page.getByRole("link", { name: "Raid night" }).click();
    // The channel's path forwards to its first text room.
    await page.getByRole("heading", { level: 1, name: "updates" }).waitFor();
    const rooms = page.getByRole("navigation", { name: "Rooms in Raid night" });
    expect(await rooms.getByRole("button", { name: /^Create|^Actions for/ }).count()).toBe(0);

    await ana.page
      .getByRole("navigation", { name: "Rooms in Raid night" })
      .getByRole("button", { name: "Actions for general" })
      .click();
    await ana.page.getByRole("menuitem", { name: "Move up" }).click();
    await expect.poll(() => roomNames(page, "Text rooms")).toEqual(["general", "updates"]);

    // A message in another room marks that room and the channel unread for the member.
    const general = await rooms.getByRole("link", { name: "general" }).getAttribute("href");
    await ana.page.evaluate(async (path) => {
      const [, , channelId, , roomId] = path.split("/");
      await fetch(`/api/channels/${channelId}/rooms/${roomId}/messages`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ text: "ready at nine?", nonce: crypto.randomUUID() }),
      });
    }, general!);
    await expect.poll(() => roomNames(page, "Text rooms")).toEqual(["general, unread", "updates"]);
    expect(await page.getByRole("link", { name: "Raid night, unread" }).count()).toBe(1);

    // The admin sees the new member online in the members panel.
    const members = ana.page.getByRole("complementary", { name: "Members of Raid night" });
    await expect
      .poll(() => members.getByRole("list", { name: "Online" }).textContent())
      .toContain(bo.username);
  });
});

// Each state of the channel view to scan, and how to reach it from the room view.
const states: { name: string; prepare?: (page: Page, members: Locator) => Promise<void> }[] = [
  { name: "channel view with its members panel" },
  {
    name: "room actions menu",
    prepare: (page) => page.getByRole("button", { name: "Actions for general" }).click(),
  },
  {
    name: "member actions menu",
    prepare: (_, members) =>
      members.getByRole("button", { name: `Actions for ${bo.username}` }).click(),
  },
];

describe.each(["dark", "light"] as const)("%s theme", (theme) => {
  it.each(states)("$name has no serious or critical findings", async ({ prepare }) => {
    const { page } = ana;
    await page.evaluate((choice) => localStorage.setItem("quib.theme", choice), theme);
    await page.goto(`${ui.service.origin}${channelAt}`);
    await page.getByRole("heading", { level: 1, name: "general" }).waitFor();
    const members = page.getByRole("complementary", { name: "Members of Raid night" });
    await members.getByRole("heading", { name: /^Online/ }).waitFor();
    // A menu's fade then lasts two seconds: the scan must see it once it has appeared.
    await slowAnimations(page, 0.05);
    if (prepare) {
      await prepare(page, members);
      await page.getByRole("menu").waitFor();
    }
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe(theme);
    expect(await scan(page)).toEqual([]);
  });
});
