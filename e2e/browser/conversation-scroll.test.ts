// The conversation view keeps its place in a long text room against the real service: paging back
// through 500 messages, a message arriving while the user reads the past, and a narrower window
// never move the message the user looks at; "Jump to newest" brings the newest end back.
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchChromium } from "../lib/chromium";
import { buildConversationPage } from "../lib/conversationPage";
import { startService, type ServiceHandle } from "../lib/service";
import { postMessages, roomPage, showRoom, type RoomPage } from "./conversation-steps";

let browser: Browser;
let service: ServiceHandle;
let context: BrowserContext | undefined;

beforeAll(async () => {
  service = await startService({
    ui: await buildConversationPage(),
    flags: ["--rate-limit", "message-send=100000/60"],
  });
  browser = await launchChromium();
});

afterAll(async () => {
  await context?.close();
  await browser?.close();
  await service?.dispose();
});

interface Watch {
  id: string;
  before: number;
  samples: number[];
  // The rows' count and first and last ids, before and at the last frame.
  rowsBefore: string;
  rowsAfter: string;
  count: number;
}

// Starts watching one row: the first visible one, or the one across the middle; `scrollTop`, when
// given, is set first. Every animation frame records the row's offset from the top of the list.
async function startWatch(page: Page, row: "first" | "middle", scrollTop?: number) {
  await page.evaluate(
    ({ row, scrollTop }) => {
      const scroller = document.querySelector<HTMLElement>("[role=log]")!;
      if (scrollTop !== undefined) scroller.scrollTop = scrollTop;
      const top = () => scroller.getBoundingClientRect().top;
      const line = row === "first" ? top() : top() + scroller.clientHeight / 2;
      const rows = () => [...scroller.querySelectorAll<HTMLElement>(".conv-row")];
      const shape = () => {
        const all = rows();
        return `${all.length} ${all[0]?.dataset.anchorId} ${all.at(-1)?.dataset.anchorId}`;
      };
      const watched = rows().find((element) => element.getBoundingClientRect().bottom > line)!;
      const offset = () => watched.getBoundingClientRect().top - top();
      const watch = {
        id: watched.dataset.anchorId!,
        before: offset(),
        samples: [] as number[],
        rowsBefore: shape(),
        rowsAfter: shape(),
        count: rows().length,
        stopped: false,
      };
      const sample = () => {
        if (watch.stopped) return;
        watch.samples.push(offset());
        watch.rowsAfter = shape();
        watch.count = rows().length;
        requestAnimationFrame(sample);
      };
      requestAnimationFrame(sample);
      (window as unknown as { watch: typeof watch }).watch = watch;
    },
    { row, scrollTop },
  );
}

// Stops once the rows changed (and a few frames more), or after `frames` when told.
async function stopWatch(page: Page, until: "rows" | { frames: number }): Promise<Watch> {
  return page.evaluate(async (until) => {
    const watch = (window as unknown as { watch: Watch & { stopped: boolean } }).watch;
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    if (until === "rows") {
      const deadline = performance.now() + 10_000;
      while (watch.rowsAfter === watch.rowsBefore && performance.now() < deadline) await frame();
      for (let extra = 0; extra < 3; extra += 1) await frame();
    } else for (let extra = 0; extra < until.frames; extra += 1) await frame();
    watch.stopped = true;
    const { id, before, samples, rowsBefore, rowsAfter, count } = watch;
    return { id, before, samples, rowsBefore, rowsAfter, count };
  }, until);
}

function expectStill(watch: Watch) {
  for (const sample of watch.samples)
    expect(Math.abs(sample - watch.before)).toBeLessThanOrEqual(1);
}

const scroller = (page: Page) => page.getByRole("log", { name: "Messages in general" });
const rowCount = (page: Page) => page.locator(".conv-row").count();

describe("a text room of 500 messages", () => {
  let room: RoomPage;

  beforeAll(async () => {
    room = await roomPage(browser, service.origin, { viewport: { width: 900, height: 700 } });
    context = room.context;
    await postMessages(room, 500);
    await showRoom(room);
    await room.page.getByText("message 500", { exact: true }).waitFor();
  });

  it("keeps the place of the message the user reads when one arrives", async () => {
    const { page } = room;
    const height = await scroller(page).evaluate((element) => element.scrollHeight);
    await startWatch(page, "first", height - 2200);
    await page.evaluate(
      async ({ channelId, roomId }) => {
        const { api } = window.quibConversationPage.core;
        await api.apiRequest("POST", `/api/channels/${channelId}/rooms/${roomId}/messages`, {
          text: "arrived while reading",
          nonce: crypto.randomUUID(),
        });
      },
      { channelId: room.channelId, roomId: room.roomId },
    );
    const watch = await stopWatch(page, "rows");
    expect(watch.rowsAfter).not.toBe(watch.rowsBefore);
    expectStill(watch);
    await page.getByRole("button", { name: "Jump to newest" }).waitFor();
  });

  it("keeps the message across the middle in place when the window narrows", async () => {
    const { page } = room;
    await startWatch(page, "middle");
    await page.setViewportSize({ width: 420, height: 700 });
    const watch = await stopWatch(page, { frames: 10 });
    expect(Math.abs(watch.samples.at(-1)! - watch.before)).toBeLessThanOrEqual(1);
    await page.setViewportSize({ width: 900, height: 700 });
  });

  it("pages back to the first message without moving the first visible one", async () => {
    const { page } = room;
    const start = page.getByText("This is the start of general in Shared.");
    const oldestShown = async () =>
      Number(/message (\d+)/.exec((await page.locator(".conv-row").first().textContent())!)![1]);
    const firstOldest = await oldestShown();
    let steps = 0;
    while (!(await start.isVisible())) {
      await startWatch(page, "first", 400);
      const watch = await stopWatch(page, "rows");
      expectStill(watch);
      expect(watch.count).toBeLessThanOrEqual(200);
      // The page that finds nothing older adds no rows; the start text then shows.
      if (watch.rowsAfter === watch.rowsBefore) await start.waitFor();
      else steps += 1;
    }
    // Pages of 50, and at most two of them at once (a page shorter than the list's look-ahead is
    // followed by the next at once): the older messages came in many steps, not in one.
    expect(firstOldest).toBeGreaterThan(200);
    expect(steps).toBeGreaterThanOrEqual(Math.ceil((firstOldest - 1) / 100));
    await scroller(page).evaluate((element) => (element.scrollTop = 0));
    expect(await page.locator(".conv-row").first().textContent()).toContain("message 1");
    expect(await rowCount(page)).toBe(200);
  });

  it("moves the message across the middle by the scrolled distance only, over rows not drawn before", async () => {
    const { page } = room;
    // The newest page, loaded afresh: rows above the end have never been laid out.
    await page.getByRole("button", { name: "Jump to newest" }).click();
    await page.getByText("arrived while reading").waitFor();
    const moves = await scroller(page).evaluate(async (element) => {
      const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
      const top = () => element.getBoundingClientRect().top;
      const moves: number[] = [];
      for (let step = 0; step < 20; step += 1) {
        const line = top() + element.clientHeight / 2;
        const rows = [...element.querySelectorAll<HTMLElement>(".conv-row")];
        const watched = rows.find((row) => row.getBoundingClientRect().bottom > line)!;
        const before = watched.getBoundingClientRect().top;
        const scrollTop = element.scrollTop;
        element.scrollTop = scrollTop - 150;
        for (let wait = 0; wait < 3; wait += 1) await frame();
        moves.push(watched.getBoundingClientRect().top - before - 150);
      }
      return moves;
    });
    for (const move of moves) expect(Math.abs(move)).toBeLessThanOrEqual(1);
  });

  it('"Jump to newest" brings back the newest end and focuses the list', async () => {
    const { page } = room;
    await page.getByRole("button", { name: "Jump to newest" }).click();
    await page.getByText("arrived while reading").waitFor();
    await page.getByRole("button", { name: "Jump to newest" }).waitFor({ state: "detached" });
    expect(await scroller(page).evaluate((element) => element === document.activeElement)).toBe(
      true,
    );
    const distance = await scroller(page).evaluate(
      (element) => element.scrollHeight - element.scrollTop - element.clientHeight,
    );
    expect(distance).toBeLessThanOrEqual(1);
  });
});
