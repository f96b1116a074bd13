// A media server that dies during a call, in Chromium against the real service and a real LiveKit
// that the test kills: the dock says it reconnects, then gives the call up with the lost text,
// which stays as a failure until it is dismissed. The service lives on.
import type { Browser, BrowserContext } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchCallBrowser } from "../lib/callPage";
import { startService, type ServiceHandle } from "../lib/service";
import { signInThroughScreen } from "./auth-steps";
import { channelWith, ok, register, type Account } from "./service-client";

// Far above the give-up the call keeps to, yet below the minute it once took.
const GIVE_UP_BOUND_MS = 40_000;

let service: ServiceHandle;
let browser: Browser;
let context: BrowserContext;
let ana: Account;
let roomPath: string;

beforeAll(async () => {
  service = await startService({ livekit: true });
  browser = await launchCallBrowser();
  ana = await register(service);
  const channel = await channelWith(service, ana, [], "Studio");
  const { room } = await ok(service, "POST", `/api/channels/${channel.id}/rooms`, {
    token: ana.token,
    body: { kind: "voice", name: "Lounge" },
  });
  roomPath = `/channels/${channel.id}/voice/${room.id}`;
}, 120_000);

afterAll(async () => {
  await context?.close();
  await browser?.close();
  await service?.dispose();
});

describe("a call whose media server dies", () => {
  it("shows Reconnecting…, then gives the call up as lost", async () => {
    context = await browser.newContext({ baseURL: service.origin });
    const page = await context.newPage();
    await page.goto("/sign-in");
    await signInThroughScreen(page, ana.username, ana.password);
    await page.getByRole("navigation", { name: "Home" }).waitFor();
    await page.goto(roomPath);
    await page.getByRole("main").getByRole("button", { name: "Join voice room" }).click();
    const dock = page.getByRole("contentinfo", { name: "Voice controls" });
    await dock.getByRole("button", { name: "Leave voice room" }).waitFor({ timeout: 30_000 });
    await dock.getByText("Studio", { exact: true }).waitFor();

    const killed = Date.now();
    await service.livekit!.kill();
    const left = () => Math.max(1, GIVE_UP_BOUND_MS - (Date.now() - killed));
    await dock.getByText("Reconnecting…").waitFor({ timeout: left() });
    const reconnectingAfter = Date.now() - killed;
    const lost = dock.getByRole("alert");
    await lost
      .getByText("The connection to Lounge was lost. Join again when you are back online.")
      .waitFor({ timeout: left() });
    const lostAfter = Date.now() - killed;
    console.log(
      `media server killed: Reconnecting… after ${reconnectingAfter} ms, lost after ${lostAfter} ms`,
    );
    await dock.getByText("Not in voice").waitFor();
    expect(await dock.getByText("Reconnecting…").count()).toBe(0);

    // A failure stays until it is dismissed.
    await dock.getByRole("button", { name: "Dismiss" }).click();
    await lost.waitFor({ state: "detached" });
  });
});
