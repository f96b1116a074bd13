// The voice dock and the voice room view in Chromium against the real service and a real LiveKit:
// a user joins a voice room from its view, the dock shows the room, another member sees the tile,
// and axe finds nothing serious on the dock and the room view. A friend calls from the direct chat
// header and the other side's dock rings.
import type { Browser, BrowserContext, Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchCallBrowser } from "../lib/callPage";
import { artifactPath } from "../lib/chromium";
import { startService, type ServiceHandle } from "../lib/service";
import { scan } from "./a11y-steps";
import { signInThroughScreen } from "./auth-steps";
import { befriend, channelWith, ok, register, type Account } from "./service-client";

let service: ServiceHandle;
let browser: Browser;
const contexts: BrowserContext[] = [];
let roomPath: string;
let ana: Account;
let bo: Account;

beforeAll(async () => {
  service = await startService({ livekit: true });
  browser = await launchCallBrowser();
  [ana, bo] = [await register(service), await register(service)];
  const channel = await channelWith(service, ana, [bo], "Studio");
  const { room } = await ok(service, "POST", `/api/channels/${channel.id}/rooms`, {
    token: ana.token,
    body: { kind: "voice", name: "Lounge" },
  });
  roomPath = `/channels/${channel.id}/voice/${room.id}`;
  await befriend(service, ana, bo);
}, 120_000);

afterAll(async () => {
  await Promise.all(contexts.map((context) => context.close()));
  await browser?.close();
  await service?.dispose();
});

// Runs in the page before its own script: the devices keep their names and ids to themselves
// until a capture runs, as where the microphone is allowed for a visit only, and allowing it fires
// no device change.
function namesOnlyWhileCapturing(): void {
  const media = navigator.mediaDevices;
  const list = media.enumerateDevices.bind(media);
  const capture = media.getUserMedia.bind(media);
  const tracks: MediaStreamTrack[] = [];
  media.getUserMedia = async (constraints) => {
    const stream = await capture(constraints);
    tracks.push(...stream.getAudioTracks());
    return stream;
  };
  media.enumerateDevices = async () => {
    const devices = await list();
    if (tracks.some((track) => track.readyState === "live")) return devices;
    const kinds = [...new Set(devices.map((device) => device.kind))];
    return kinds.map((kind) => ({ kind, deviceId: "", label: "", groupId: "" }) as MediaDeviceInfo);
  };
}

// A signed-in page at the path; axe-core needs the page's script policy relaxed.
async function openAt(
  account: Account,
  path: string,
  theme: "dark" | "light" = "dark",
  script?: () => void,
): Promise<Page> {
  const context = await browser.newContext({
    baseURL: service.origin,
    viewport: { width: 1300, height: 800 },
    bypassCSP: true,
  });
  await context.addInitScript((choice) => localStorage.setItem("quib.theme", choice), theme);
  if (script) await context.addInitScript(script);
  contexts.push(context);
  const page = await context.newPage();
  await page.goto("/sign-in");
  await signInThroughScreen(page, account.username, account.password);
  await page.getByRole("navigation", { name: "Home" }).waitFor();
  await page.goto(path);
  return page;
}

async function openRoom(
  account: Account,
  theme: "dark" | "light" = "dark",
  script?: () => void,
): Promise<Page> {
  const page = await openAt(account, roomPath, theme, script);
  await page.getByRole("heading", { level: 1, name: "Lounge" }).waitFor();
  return page;
}

describe("the voice views on a real media server", () => {
  it("joins from the room view; the dock shows the room and another member sees the tile", async () => {
    const page = await openRoom(ana);
    const dock = page.getByRole("contentinfo", { name: "Voice controls" });
    await dock.getByText("Not in voice").waitFor();
    await page.getByRole("main").getByRole("button", { name: "Join voice room" }).click();

    await page
      .getByRole("main")
      .getByRole("button", { name: "Leave" })
      .waitFor({ timeout: 30_000 });
    await dock.getByRole("button", { name: "Leave voice room" }).waitFor();
    expect(await dock.getByRole("link", { name: /Lounge/ }).getAttribute("href")).toBe(roomPath);
    await dock.getByText("Studio", { exact: true }).waitFor();
    const tiles = page.getByRole("main").getByRole("list", { name: "In Lounge", exact: true });
    await tiles.getByRole("listitem").filter({ hasText: ana.username }).waitFor();
    expect(await scan(page)).toEqual([]);

    // The dock drops parts step by step as the window narrows; the noise button keeps its name.
    const people = dock.getByRole("list", { name: "1 in Lounge", includeHidden: true });
    const noise = dock.getByRole("button", { name: "Noise suppression: Basic" });
    const leaveText = dock.getByRole("button", { name: "Leave voice room" }).getByText("Leave");
    const settings = dock.getByRole("button", { name: "Voice settings", includeHidden: true });
    // Drawn: wider than the one clipped pixel of text kept only for screen readers.
    const drawn = async (locator: Locator) => ((await locator.boundingBox())?.width ?? 0) > 1;
    const shown = () =>
      Promise.all(
        [people, noise.locator(".voice-dock-noise-text"), leaveText, settings].map(drawn),
      );
    expect(await shown()).toEqual([true, true, true, true]);
    await page.setViewportSize({ width: 1200, height: 800 });
    expect(await shown()).toEqual([false, true, true, true]);
    await page.setViewportSize({ width: 1000, height: 800 });
    expect(await shown()).toEqual([false, false, true, true]);
    await page.setViewportSize({ width: 700, height: 800 });
    expect(await shown()).toEqual([false, false, false, false]);
    expect(await noise.count()).toBe(1);
    await page.setViewportSize({ width: 1300, height: 800 });

    const other = await openRoom(bo);
    await other
      .getByRole("main")
      .getByRole("list", { name: "In Lounge", exact: true })
      .getByRole("listitem")
      .filter({ hasText: ana.username })
      .waitFor();
    expect(await other.getByRole("main").getByText("1 in the call").count()).toBe(1);
    const sidebar = other.getByRole("navigation", { name: "Rooms in Studio" });
    await sidebar.getByRole("link", { name: /^Lounge\s*, 1 in the call$/ }).waitFor();
    await sidebar
      .getByRole("list", { name: "In Lounge", exact: true })
      .getByRole("listitem")
      .filter({ hasText: ana.username })
      .waitFor();
    expect(await scan(other)).toEqual([]);

    await dock.getByRole("button", { name: "Leave voice room" }).click();
    await dock.getByText("Not in voice").waitFor();
  });

  it("names the fake microphones and speakers in the settings opened during a call", async () => {
    const page = await openRoom(ana, "dark", namesOnlyWhileCapturing);
    await page.getByRole("main").getByRole("button", { name: "Join voice room" }).click();
    const dock = page.getByRole("contentinfo", { name: "Voice controls" });
    await dock.getByRole("button", { name: "Leave voice room" }).waitFor({ timeout: 30_000 });
    await dock.getByRole("button", { name: "Voice settings" }).click();
    const dialog = page.getByRole("dialog", { name: "Voice settings" });
    const optionsOf = (name: string) =>
      dialog.getByRole("combobox", { name }).locator("option").allTextContents();
    for (const name of ["Microphone", "Speakers"]) {
      await expect
        .poll(() => optionsOf(name), { timeout: 15_000 })
        .toContainEqual(expect.stringMatching(/^System default \(.+\)$/));
    }
    // The fake capture offers more than one microphone, each under its own name.
    const microphones = await optionsOf("Microphone");
    expect(microphones.length).toBeGreaterThan(1);
    expect(microphones.every((label) => !/^Microphone \d+$/.test(label))).toBe(true);
    expect(await dialog.getByText("Quib sees your microphones once it may use one.").count()).toBe(
      0,
    );
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dock.getByRole("button", { name: "Leave voice room" }).click();
    await dock.getByText("Not in voice").waitFor();
  });

  it("calls a friend from the direct chat header; the friend's dock rings until the caller hangs up", async () => {
    const caller = await openAt(ana, `/direct/${bo.userId}`);
    const callee = await openAt(bo, "/friends");
    const ringing = callee
      .getByRole("contentinfo", { name: "Voice controls" })
      .getByRole("group", { name: `Incoming call from ${ana.username}` });
    // The dock has its own Hang up button; these are the header's.
    const chat = caller.getByRole("main");
    await chat.getByRole("button", { name: `Call ${bo.username}`, exact: true }).click();
    await ringing.waitFor({ timeout: 30_000 });
    await chat.getByRole("button", { name: `Hang up the call with ${bo.username}` }).click();
    await ringing.waitFor({ state: "detached", timeout: 30_000 });
    await chat.getByRole("button", { name: `Call ${bo.username}`, exact: true }).waitFor();
  });

  it.each(["dark", "light"] as const)(
    "fits the dock of a call into the window at every width step in the %s theme",
    async (theme) => {
      const page = await openRoom(ana, theme);
      await page.getByRole("main").getByRole("button", { name: "Join voice room" }).click();
      const dock = page.getByRole("contentinfo", { name: "Voice controls" });
      await dock.getByRole("button", { name: "Leave voice room" }).waitFor({ timeout: 30_000 });
      for (const width of [1280, 1100, 720, 420]) {
        await page.setViewportSize({ width, height: 800 });
        const overflow = await dock.evaluate(
          (element) => element.scrollWidth - element.clientWidth,
        );
        expect(overflow, `the dock scrolls sideways at ${width} px`).toBeLessThanOrEqual(0);
        await dock.screenshot({ path: artifactPath(`voice-dock-${theme}-${width}.png`) });
      }
      await dock.getByRole("button", { name: "Leave voice room" }).click();
      await dock.getByText("Not in voice").waitFor();
    },
  );
});
