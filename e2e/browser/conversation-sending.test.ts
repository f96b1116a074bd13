// Writing in a text room through the conversation view against the real service: the length
// limit, a send refused by the rate limit and sent again, and axe-core on the view in both themes.
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { launchChromium } from "../lib/chromium";
import { buildConversationPage } from "../lib/conversationPage";
import { startService, type ServiceHandle } from "../lib/service";
import { scan } from "./a11y-steps";
import { roomPage, showRoom, storedTexts, type RoomPage } from "./conversation-steps";

// Two sends in a sliding window of three seconds: the third is refused, and a retry after the
// window passes is stored.
const windowMs = 3000;

let browser: Browser;
let service: ServiceHandle;
const contexts: BrowserContext[] = [];

beforeAll(async () => {
  service = await startService({
    ui: await buildConversationPage(),
    flags: ["--rate-limit", `message-send=2/${windowMs / 1000}`],
  });
  browser = await launchChromium();
});

afterEach(async () => {
  await Promise.all(contexts.splice(0).map((context) => context.close()));
});

afterAll(async () => {
  await browser?.close();
  await service?.dispose();
});

async function openRoom(theme?: "dark" | "light"): Promise<RoomPage> {
  const room = await roomPage(browser, service.origin, { theme });
  contexts.push(room.context);
  await showRoom(room);
  await room.page.getByText("This is the start of general in Shared.").waitFor();
  return room;
}

const composer = (page: Page) => page.getByRole("textbox", { name: "Message general" });
const sendButton = (page: Page) => page.getByRole("button", { name: "Send message" });

async function send(page: Page, text: string) {
  await composer(page).fill(text);
  await composer(page).press("Enter");
}

describe("the composer against the service", () => {
  it("refuses 4001 characters and sends 4000", async () => {
    const room = await openRoom();
    const { page } = room;
    await composer(page).fill("a".repeat(4001));
    await page.getByText("1 character too long").waitFor();
    expect(await sendButton(page).isDisabled()).toBe(true);
    expect(await composer(page).getAttribute("aria-invalid")).toBe("true");
    await composer(page).press("Enter");
    await sendButton(page).click({ force: true });

    await composer(page).fill("b".repeat(4000));
    await page.getByText("0 characters left").waitFor();
    await composer(page).press("Enter");
    await page.locator(".conv-row:not([data-pending])").getByText("b".repeat(4000)).waitFor();
    expect(await storedTexts(room)).toEqual(["b".repeat(4000)]);
  });
});

describe("a send refused by the rate limit", () => {
  it('shows "Not sent." with "Try again", which sends it once the limit allows', async () => {
    const room = await openRoom();
    const { page } = room;
    await send(page, "first");
    await send(page, "second");
    await send(page, "third");
    const failed = page.locator(".conv-row", { hasText: "third" });
    await failed.getByText("Not sent. You are sending messages too fast. Wait a moment.").waitFor();
    await page
      .getByText("Your message was not sent. You are sending messages too fast. Wait a moment.")
      .waitFor();
    expect(await storedTexts(room)).toEqual(["first", "second"]);

    await page.waitForTimeout(windowMs + 200);
    await failed.getByRole("button", { name: "Try again" }).click();
    await page.locator(".conv-row:not([data-pending])", { hasText: "third" }).waitFor();
    expect(await page.getByText(/not sent/i).count()).toBe(0);
    expect(await storedTexts(room)).toEqual(["first", "second", "third"]);
    expect(await page.locator(".conv-row", { hasText: "third" }).count()).toBe(1);
  });
});

describe("accessibility", () => {
  it.each(["dark", "light"] as const)(
    "finds nothing serious in the %s theme with messages, a failed send and a count",
    async (theme) => {
      const { page } = await openRoom(theme);
      await send(page, "hello @ana, see https://quib.example/a.");
      await send(page, "two");
      await send(page, "three");
      await page.getByRole("button", { name: "Try again" }).waitFor();
      await composer(page).fill("a".repeat(3700));
      await page.getByText("300 characters left").waitFor();
      expect(await scan(page)).toEqual([]);
    },
  );
});
