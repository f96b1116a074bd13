// A text room with a conversation in it, drawn in both themes at a wide and a narrow window: each
// drawing is kept as an artifact, and none may scroll sideways or push the composer or the newest
// message out of sight.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { artifactPath } from "../lib/chromium";
import { useBrowserWithService } from "../lib/fixtures";
import { signInThroughScreen } from "./auth-steps";
import { channelWith, ok, register, type Account } from "./service-client";

const ui = useBrowserWithService();
let ana: Account;
let roomPath: string;
let page: Page;

const conversation: Array<{ from: "ana" | "bo"; text: string }> = [
  { from: "ana", text: "Raid starts at nine, bring potions." },
  { from: "ana", text: "Notes from last week: https://example.com/raid-notes (read them first)" },
  { from: "bo", text: "Count me in. I will be a few minutes late." },
  { from: "bo", text: "Is the voice room the usual one?" },
  {
    from: "ana",
    text: "@bo yes, the Lounge. And a very long line to see how the log wraps text that does not fit on one line of a narrow window at all.",
  },
];

beforeAll(async () => {
  ana = await register(ui.service);
  const bo = await register(ui.service);
  const channel = await channelWith(ui.service, ana, [bo], "Raid night");
  const { room } = await ok(ui.service, "POST", `/api/channels/${channel.id}/rooms`, {
    token: ana.token,
    body: { kind: "text", name: "general" },
  });
  for (const { from, text } of conversation) {
    const who = from === "ana" ? ana : bo;
    await ok(ui.service, "POST", `/api/channels/${channel.id}/rooms/${room.id}/messages`, {
      token: who.token,
      body: { text: text.replace("@bo", `@${bo.username}`), nonce: crypto.randomUUID() },
    });
  }
  roomPath = `/channels/${channel.id}/text/${room.id}`;

  const context = await ui.browser.newContext({ viewport: { width: 1280, height: 800 } });
  page = await context.newPage();
  await page.goto(`${ui.service.origin}/sign-in`);
  await signInThroughScreen(page, ana.username, ana.password);
  await page.getByRole("navigation", { name: "Home" }).waitFor();
});

afterAll(async () => {
  await page?.context().close();
});

// Whether the element's box lies wholly inside the window.
const inView = (page: Page, selector: string) =>
  page.$eval(selector, (element) => {
    const box = element.getBoundingClientRect();
    return box.top >= 0 && box.left >= 0 && box.bottom <= innerHeight && box.right <= innerWidth;
  });

describe("a text room with messages", () => {
  it.each([
    { theme: "dark", width: 1280, height: 800 },
    { theme: "light", width: 1280, height: 800 },
    { theme: "dark", width: 420, height: 760 },
    { theme: "light", width: 420, height: 760 },
  ])("fits a $width px window in the $theme theme", async ({ theme, width, height }) => {
    await page.setViewportSize({ width, height });
    await page.evaluate((value) => localStorage.setItem("quib.theme", value), theme);
    await page.goto(`${ui.service.origin}${roomPath}`);
    const log = page.getByRole("log");
    await log.getByText("the Lounge", { exact: false }).waitFor();
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe(theme);

    await page.screenshot({ path: artifactPath(`channel-room-${theme}-${width}.png`) });
    expect(
      await page.evaluate(() => document.documentElement.scrollWidth - innerWidth),
    ).toBeLessThanOrEqual(0);
    expect(await inView(page, "textarea")).toBe(true);
    // A one-line follow-up is one line tall: its hidden time of day must not wrap in the gutter.
    const followUp = log.getByText("Is the voice room the usual one?");
    expect(await followUp.evaluate((text) => text.closest("[data-anchor-id]")!.clientHeight)).toBe(
      await followUp.evaluate((text) => text.getBoundingClientRect().height + 4),
    );
    const last = log.getByText(/very long line/);
    expect(
      await last.evaluate((element) => element.getBoundingClientRect().bottom),
    ).toBeLessThanOrEqual(await log.evaluate((element) => element.getBoundingClientRect().bottom));
  });
});
