// The conversation view's layout in Chromium against the real service: a direct chat fills its
// frame without a scroll of its own at every width, and a message's ink stays inside its row.
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { artifactPath, launchChromium } from "../lib/chromium";
import { startService, type ServiceHandle } from "../lib/service";
import { signedInPage } from "./auth-steps";
import { befriend, ok, register, type Account } from "./service-client";

let service: ServiceHandle;
let browser: Browser;
const contexts: BrowserContext[] = [];
let ana: Account;
let bo: Account;

beforeAll(async () => {
  service = await startService();
  browser = await launchChromium();
  [ana, bo] = [await register(service), await register(service)];
  await befriend(service, ana, bo);
});

afterAll(async () => {
  await Promise.all(contexts.map((context) => context.close()));
  await browser?.close();
  await service?.dispose();
});

async function say(from: Account, to: Account, text: string) {
  await ok(service, "POST", `/api/direct-chats/${to.userId}/messages`, {
    token: from.token,
    body: { text, nonce: crypto.randomUUID() },
  });
}

async function chatPage(viewport: { width: number; height: number }): Promise<Page> {
  const page = await signedInPage(browser, service.origin, ana, { context: { viewport } });
  contexts.push(page.context());
  await page.goto(`${service.origin}/direct/${bo.userId}`);
  await page.getByRole("textbox", { name: /^Message / }).waitFor();
  return page;
}

// How the page's frame and the chat view sit after trying to scroll past their end.
function frameAfterScrolling(page: Page) {
  return page.evaluate(() => {
    const view = document.querySelector("main .shell-view")!;
    const main = document.querySelector("main")!;
    const composer = document.querySelector(".conv-composer")!;
    window.scrollBy(0, 10_000);
    view.scrollBy(0, 10_000);
    return {
      documentScroll: document.scrollingElement!.scrollHeight - window.innerHeight,
      documentScrolled: window.scrollY,
      viewScroll: view.scrollHeight - view.clientHeight,
      viewScrolled: view.scrollTop,
      composerGap: main.getBoundingClientRect().bottom - composer.getBoundingClientRect().bottom,
    };
  });
}

describe("a direct chat in its frame", () => {
  // Runs of one author, so that most rows are follow-ups, which keep the name for screen readers
  // only. Fewer than a send limit's worth from each.
  beforeAll(async () => {
    for (let index = 1; index <= 30; index += 1)
      await say(index <= 15 ? bo : ana, index <= 15 ? ana : bo, `line ${index}`);
  });

  it.each([
    { width: 420, height: 600 },
    { width: 720, height: 600 },
    { width: 800, height: 600 },
    { width: 1100, height: 600 },
  ])("fills the window without a scroll of its own at $width×$height", async (viewport) => {
    const page = await chatPage(viewport);
    await page.getByText("line 30", { exact: true }).waitFor();
    const frame = await frameAfterScrolling(page);
    await page.screenshot({ path: artifactPath(`direct-chat-frame-${viewport.width}.png`) });
    expect(frame).toMatchObject({
      documentScroll: 0,
      documentScrolled: 0,
      viewScroll: 0,
      viewScrolled: 0,
    });
    expect(Math.abs(frame.composerGap)).toBeLessThan(1);
  });
});

describe("a message's ink", () => {
  it("stays inside its row under hundreds of combining marks", async () => {
    const [cy, dee] = [await register(service), await register(service)];
    await befriend(service, cy, dee);
    await say(dee, cy, "the row above");
    const page = await signedInPage(browser, service.origin, cy, {
      context: { viewport: { width: 800, height: 600 } },
    });
    contexts.push(page.context());
    await page.goto(`${service.origin}/direct/${dee.userId}`);
    const above = page.locator(".conv-row", { hasText: "the row above" });
    await above.waitFor();
    await page.mouse.move(0, 0);
    const before = await above.screenshot();

    // Marks that stack upwards over the row above, and downwards below the text.
    await say(dee, cy, `a${"\u0301".repeat(300)}${"\u0316".repeat(300)} the marked row`);
    const marked = page.locator(".conv-row", { hasText: "the marked row" });
    await marked.waitFor();
    await page.screenshot({ path: artifactPath("message-combining-marks.png") });
    expect((await above.screenshot()).equals(before)).toBe(true);
  });
});
