// The voice session on its test page against the real service and a real LiveKit: a user joins a
// voice room's call, is connected with the media server, and leaves it.
import type { Browser, BrowserContext } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { launchCallBrowser } from "../lib/callPage";
import { startService, type ServiceHandle } from "../lib/service";
import { buildSessionPage, openSessionPage } from "../lib/sessionPage";
import { newUsername } from "./service-client";

let service: ServiceHandle;
let browser: Browser;
const contexts: BrowserContext[] = [];

beforeAll(async () => {
  service = await startService({ livekit: true, ui: await buildSessionPage() });
  browser = await launchCallBrowser();
}, 120_000);

afterEach(async () => {
  await Promise.all(contexts.splice(0).map((context) => context.close()));
});

afterAll(async () => {
  await browser?.close();
  await service?.dispose();
});

describe("the voice session on a real media server", () => {
  it("joins a voice room (connected) and leaves it (idle)", async () => {
    const context = await browser.newContext();
    contexts.push(context);
    const page = await openSessionPage(context, service.origin);
    const userId = await page.evaluate((name) => window.quibSession.register(name), newUsername());
    const { channelId, roomId } = await page.evaluate(async () => {
      const { channels } = window.quibSession.core.channels;
      const channel = await channels.createChannel("Studio");
      const room = await channels.createRoom(channel.id, "voice", "Lounge");
      return { channelId: channel.id, roomId: room.id };
    });

    await page.evaluate(([c, r]) => window.quibSession.join(c, r), [channelId, roomId] as const);
    expect(await page.evaluate(() => window.quibSession.value().status)).toBe("joining");
    await page.waitForFunction(() => window.quibSession.value().status === "connected", null, {
      timeout: 30_000,
    });
    const connected = await page.evaluate(() => window.quibSession.value());
    expect(connected.room).toEqual({
      channelId,
      roomId,
      name: "Lounge",
      place: "Studio",
      path: `/channels/${channelId}/voice/${roomId}`,
    });
    expect(connected.notice).toBeNull();
    await page.waitForFunction(
      (id) => window.quibSession.value().people.some((person) => person.self && person.id === id),
      userId,
    );
    expect(connected.levels).not.toBeNull();

    await page.evaluate(() => window.quibSession.leave());
    const left = await page.evaluate(() => window.quibSession.value());
    expect(left).toMatchObject({ status: "idle", room: null, people: [], notice: null });
  });
});
