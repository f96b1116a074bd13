// Three people in one voice room of the real app in Chromium, against the real service and a real
// LiveKit, each in a context of their own with a microphone that speaks and then falls silent in a
// loop. The steps run in order on the one room: a member who has not joined sees who is there; the
// speaking marker follows the voice; a person's volume at 0 % silences them for that listener only;
// a blocked person is shown as not heard and never as speaking; a friend's direct call answered from
// the room leaves it; the microphone test during a call is heard by nobody.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, BrowserContext, Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchCallBrowser, wavFile } from "../lib/callPage";
import { artifactPath } from "../lib/chromium";
import { createReceivedLevel } from "../lib/receivedLevel";
import { startService, type ServiceHandle } from "../lib/service";
import { padded, speech } from "../lib/sounds";
import { scan } from "./a11y-steps";
import { signInThroughScreen } from "./auth-steps";
import { befriend, channelWith, ok, register, type Account } from "./service-client";

const RATE = 48000;
const SILENCE_MS = 2000;
// Above this a voice is heard; below SILENT nothing is.
const HEARD = -45;
const SILENT = -80;
const SAMPLE_MS = 50;

let service: ServiceHandle;
let folder: string;
let browser: Browser;
const contexts: BrowserContext[] = [];
let roomPath: string;
// One loop of the microphone file: speech, then digital silence.
let periodMs: number;
let ana: Person;
let bo: Person;
let cy: Person;

interface Person {
  account: Account;
  name: string;
  page: Page;
  dock: Locator;
}

beforeAll(async () => {
  service = await startService({ livekit: true });
  folder = mkdtempSync(join(tmpdir(), "quib-room-three-"));
  const voice = join(folder, "speech.wav");
  const samples = padded(speech("Hello there, can you hear me?", RATE), (RATE * SILENCE_MS) / 1000);
  periodMs = (samples.length / RATE) * 1000;
  writeFileSync(voice, wavFile(samples, RATE));
  browser = await launchCallBrowser(voice);
  const [a, b, c] = [await register(service), await register(service), await register(service)];
  const channel = await channelWith(service, a, [b, c], "Studio");
  const { room } = await ok(service, "POST", `/api/channels/${channel.id}/rooms`, {
    token: a.token,
    body: { kind: "voice", name: "Lounge" },
  });
  roomPath = `/channels/${channel.id}/voice/${room.id}`;
  await befriend(service, a, b);
  [ana, bo, cy] = (await Promise.all([a, b, c].map(openRoom))) as [Person, Person, Person];
}, 120_000);

afterAll(async () => {
  await Promise.all(contexts.map((context) => context.close()));
  await browser?.close();
  await service?.dispose();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

declare global {
  interface Window {
    heardLevel(): number;
  }
}

// A signed-in page at the room's view, in voice activation, measuring what its user hears; axe-core
// needs the page's script policy relaxed.
async function openRoom(account: Account): Promise<Person> {
  const context = await browser.newContext({
    baseURL: service.origin,
    viewport: { width: 1300, height: 800 },
    bypassCSP: true,
  });
  contexts.push(context);
  await context.addInitScript(`window.heardLevel = (${createReceivedLevel.toString()})().level;`);
  await context.addInitScript(() => {
    if (localStorage.getItem("quib.voice") === null)
      localStorage.setItem(
        "quib.voice",
        JSON.stringify({ inputMode: "voice-activation", noiseSuppression: "basic" }),
      );
  });
  const page = await context.newPage();
  await page.goto("/sign-in");
  await signInThroughScreen(page, account.username, account.password);
  await page.getByRole("navigation", { name: "Home" }).waitFor();
  await page.goto(roomPath);
  await page.getByRole("heading", { level: 1, name: "Lounge" }).waitFor();
  const dock = page.getByRole("contentinfo", { name: "Voice controls" });
  return { account, name: account.username, page, dock };
}

const tiles = (who: Person) =>
  who.page.getByRole("main").getByRole("list", { name: "In Lounge", exact: true });
const tileOf = (who: Person, of: Person) =>
  tiles(who).getByRole("listitem").filter({ hasText: of.name });
const volumeOf = (who: Person, of: Person) =>
  tileOf(who, of).getByRole("slider", { name: `Volume of ${of.name}` });

async function enterCall(who: Person): Promise<void> {
  await who.page.getByRole("main").getByRole("button", { name: "Join voice room" }).click();
  await who.dock.getByRole("button", { name: "Leave voice room" }).waitFor({ timeout: 30_000 });
}

async function setMuted(who: Person, muted: boolean): Promise<void> {
  const button = who.dock.getByRole("button", { name: "Mute microphone" });
  if ((await button.getAttribute("aria-pressed")) !== String(muted)) await button.click();
  expect(await button.getAttribute("aria-pressed")).toBe(String(muted));
}

// A blocked person's avatar is drawn at half opacity, initials and all: a picture hidden from screen
// readers beside the name, faded on purpose, so its contrast is not held to the text rule.
const fadedBlocked = { "color-contrast": '[data-blocked="true"] .kit-avatar__face' };

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

// Reads `read` every SAMPLE_MS for the given time: one value is no proof of anything here.
async function over<T>(ms: number, read: () => Promise<T>): Promise<T[]> {
  const values: T[] = [];
  for (const end = Date.now() + ms; Date.now() < end; await sleep(SAMPLE_MS))
    values.push(await read());
  return values;
}

// The loudest level the person hears over one loop of the microphone file and a little more.
async function loudest(who: Person): Promise<number> {
  const levels = await over(periodMs + 500, () => who.page.evaluate(() => window.heardLevel()));
  return Math.max(...levels);
}

// The loudest level of such loops until one is heard, for a while that no loaded machine needs:
// a change may take long to reach the listener, and only its absence needs a fixed window.
async function heardAt(who: Person): Promise<number> {
  const deadline = Date.now() + 30_000;
  let level = await loudest(who);
  while (level <= HEARD && Date.now() < deadline) level = await loudest(who);
  return level;
}

const speakingMarks = (tile: Locator, ms: number) =>
  over(ms, () => tile.getAttribute("data-speaking"));

// The lengths in milliseconds of the runs of samples that are (or are not) marked speaking.
function runs(marks: (string | null)[], speaking: boolean): number[] {
  const lengths: number[] = [];
  let length = 0;
  for (const mark of [...marks, null]) {
    if ((mark === "true") === speaking && mark !== null) length += SAMPLE_MS;
    else if (length > 0) {
      lengths.push(length);
      length = 0;
    }
  }
  return lengths;
}

// The marks as one line for a failure message: | marked speaking, . not, ? no marker.
function drawn(marks: (string | null)[]): string {
  const symbols: Record<string, string> = { true: "|", false: "." };
  return `every ${SAMPLE_MS} ms: ${marks.map((mark) => symbols[String(mark)] ?? "?").join("")}`;
}

describe("three people in one voice room, step by step", () => {
  it("shows a member who has not joined who is in the room, in the sidebar and as a tile", async () => {
    await enterCall(ana);
    const sidebar = bo.page.getByRole("navigation", { name: "Rooms in Studio" });
    await sidebar
      .getByRole("list", { name: "In Lounge", exact: true })
      .getByRole("listitem")
      .filter({ hasText: ana.name })
      .waitFor();
    await tileOf(bo, ana).waitFor();
    // Outside the call nobody is marked speaking or offered a volume.
    expect(await tileOf(bo, ana).getAttribute("data-speaking")).toBeNull();
    expect(await tileOf(bo, ana).getByRole("slider").count()).toBe(0);
  });

  it("marks the speaker's tile while the voice comes and not while it is silent", async () => {
    await enterCall(bo);
    await setMuted(bo, true);
    for (const [who, of] of [
      [ana, bo],
      [bo, ana],
      [bo, bo],
    ] as const)
      await tileOf(who, of).waitFor();
    await volumeOf(bo, ana).waitFor();
    expect(await tileOf(bo, bo).getByRole("slider").count()).toBe(0);

    const marks = await speakingMarks(tileOf(bo, ana), 2 * periodMs + 1000);
    const timeline = drawn(marks);
    expect(
      marks.every((mark) => mark === "true" || mark === "false"),
      timeline,
    ).toBe(true);
    const spoken = runs(marks, true);
    const silent = runs(marks, false);
    // Two loops: the voice comes at least twice, and the silence between lasts about its time.
    expect(spoken.length, timeline).toBeGreaterThanOrEqual(2);
    expect(Math.max(...spoken), timeline).toBeGreaterThanOrEqual(500);
    expect(Math.max(...spoken), timeline).toBeLessThan(periodMs);
    expect(Math.max(...silent), timeline).toBeGreaterThanOrEqual(SILENCE_MS / 2);
  });

  it("silences a person at 0 % for that listener only and brings them back at 100 %", async () => {
    await enterCall(cy);
    await setMuted(cy, true);
    await tileOf(bo, cy).waitFor();
    const slider = volumeOf(bo, ana);
    await slider.fill("0");
    expect(await slider.getAttribute("aria-valuetext")).toBe("0%");
    const [atBo, atCy] = await Promise.all([loudest(bo), heardAt(cy)]);
    expect(atBo, "Ana at Bo at 0 %").toBeLessThan(SILENT);
    expect(atCy, "Ana at Cy").toBeGreaterThan(HEARD);

    await slider.fill("100");
    expect(await slider.getAttribute("aria-valuetext")).toBe("100%");
    expect(await heardAt(bo), "Ana at Bo at 100 %").toBeGreaterThan(HEARD);
  });

  it("shows a blocked person as not heard, without a volume, and never as speaking", async () => {
    // Ana falls silent first, so that only Cy talks below. Bo blocks Cy while Cy's words reach
    // Bo: from the moment the tile says so Bo hears none of them, although the media server
    // takes a while to stop sending them.
    await setMuted(ana, true);
    await setMuted(cy, false);
    const heardNow = () => bo.page.evaluate(() => window.heardLevel());
    for (const end = Date.now() + 30_000; (await heardNow()) < HEARD; await sleep(SAMPLE_MS))
      expect(Date.now(), "Cy heard at Bo before the block").toBeLessThan(end);
    await ok(service, "PUT", `/api/blocks/${cy.account.userId}`, { token: bo.account.token });
    const blocked = tileOf(bo, cy);
    await blocked.getByText("Blocked, not heard", { exact: true }).waitFor();
    // Past the level meter's own short memory of what played before.
    await sleep(150);
    expect(Math.max(...(await over(600, heardNow))), "Cy at Bo just after the block").toBeLessThan(
      SILENT,
    );
    expect(await blocked.getAttribute("data-blocked")).toBe("true");
    expect(await blocked.getByRole("slider").count()).toBe(0);
    expect(await volumeOf(bo, ana).count()).toBe(1);
    expect(await scan(bo.page, fadedBlocked)).toEqual([]);
    await bo.page.screenshot({ path: artifactPath("voice-room-blocked-member.png") });

    // Cy talks; Ana hears and sees it, Bo neither.
    const span = periodMs + 500;
    const [atBo, atAna, marksAtBo, marksAtAna] = await Promise.all([
      loudest(bo),
      loudest(ana),
      speakingMarks(blocked, span),
      speakingMarks(tileOf(ana, cy), span),
    ]);
    expect(marksAtAna, "Cy speaking at Ana").toContain("true");
    expect(atAna, "Cy at Ana").toBeGreaterThan(HEARD);
    expect(new Set(marksAtBo), "Cy speaking at Bo").toEqual(new Set(["false"]));
    expect(atBo, "Cy at Bo").toBeLessThan(SILENT);
    await setMuted(cy, true);
    await setMuted(ana, false);
  });

  it("rings in the room with the room's name; answering leaves it for the direct call", async () => {
    // Ana calls from her friends list, reached inside the app so that the page stays.
    await ana.page
      .getByRole("navigation", { name: "Channels" })
      .getByRole("link", { name: /^Home/ })
      .click();
    await ana.page
      .getByRole("main")
      .getByRole("button", { name: `Call ${bo.name}`, exact: true })
      .click();
    const strip = bo.dock.getByRole("group", { name: `Incoming call from ${ana.name}` });
    await strip.waitFor({ timeout: 30_000 });
    await strip.getByText("Answering leaves Lounge", { exact: true }).waitFor();
    expect(await scan(bo.page, fadedBlocked)).toEqual([]);

    await setMuted(bo, false);
    await strip.getByRole("button", { name: `Answer the call from ${ana.name}` }).click();
    await bo.dock
      .getByRole("button", { name: `Hang up the call with ${ana.name}` })
      .waitFor({ timeout: 30_000 });
    await bo.dock.getByText("Direct call", { exact: true }).waitFor();
    await tileOf(cy, bo).waitFor({ state: "detached", timeout: 30_000 });
    await ana.page.goBack();
    await tileOf(ana, cy).waitFor();
    await tileOf(ana, bo).waitFor({ state: "detached", timeout: 30_000 });
    const [atAna, atBo] = await Promise.all([heardAt(ana), heardAt(bo)]);
    expect(atAna, "Bo at Ana").toBeGreaterThan(HEARD);
    expect(atBo, "Ana at Bo").toBeGreaterThan(HEARD);
  });

  it("meters the microphone test during a room call while the room hears nothing of it", async () => {
    await bo.dock.getByRole("button", { name: `Hang up the call with ${ana.name}` }).click();
    await bo.dock.getByText("Not in voice").waitFor();
    await enterCall(ana);
    await enterCall(bo);
    await setMuted(bo, true);
    await volumeOf(ana, bo).waitFor();

    // Nobody hears the test: with Bo's own transmission off, Ana hears nothing of Bo's voice while
    // the test meters it.
    await bo.dock.getByRole("button", { name: "Voice settings" }).click();
    const dialog = bo.page.getByRole("dialog", { name: "Voice settings" });
    await dialog.getByRole("button", { name: "Test microphone" }).click();
    await dialog.getByRole("button", { name: "Stop test" }).waitFor();
    const lit = dialog.locator(".bar-meter[data-kind='test'] .bar-meter-bar[data-on]");
    const [bars, atAna] = await Promise.all([
      over(periodMs + 500, () => lit.count()),
      loudest(ana),
    ]);
    expect(new Set(bars).size, `lit bars ${JSON.stringify(bars)}`).toBeGreaterThanOrEqual(3);
    expect(Math.max(...bars)).toBeGreaterThanOrEqual(5);
    expect(atAna, "Bo at Ana during the test").toBeLessThan(SILENT);

    // The same microphone is heard once Bo talks in the room.
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await setMuted(bo, false);
    expect(await heardAt(ana), "Bo at Ana").toBeGreaterThan(HEARD);
  });
});
