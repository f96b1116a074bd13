// The call engine in two Chromium processes, each with its own fake microphone, on a real LiveKit.
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import {
  buildCallPage,
  joinGrant,
  launchCallBrowser,
  liveKitToken,
  openCallPage,
  startCallPageServer,
  wavFile,
} from "../lib/callPage";
import { startLiveKit, type LiveKitHandle } from "../lib/livekit";
import { noise, padded, speech } from "../lib/sounds";
import type { StaticServer } from "../lib/staticServer";
import type { NoiseSuppressionMode } from "../../ui/voice/noiseSuppression";

const RATE = 48000;
let livekit: LiveKitHandle;
let server: StaticServer;
let folder: string;
const browsers: Browser[] = [];

// A browser whose microphone plays the file in a loop.
async function browserWith(file: string): Promise<Browser> {
  const browser = await launchCallBrowser(file);
  browsers.push(browser);
  return browser;
}

let speaking: Browser;
let quiet: Browser;
let noisy: Browser;

beforeAll(async () => {
  livekit = await startLiveKit({ webhookUrl: "http://127.0.0.1:9/unused" });
  server = await startCallPageServer();
  folder = mkdtempSync(join(tmpdir(), "quib-call-"));
  const voice = join(folder, "speech.wav");
  writeFileSync(
    voice,
    wavFile(padded(speech("Hello there, can you hear me now?", RATE), RATE / 4), RATE),
  );
  const silence = join(folder, "silence.wav");
  writeFileSync(silence, wavFile(new Float32Array(RATE), RATE));
  // A steady, fan-like rumble: the kind of noise the suppressor is for.
  const hiss = join(folder, "noise.wav");
  writeFileSync(
    hiss,
    wavFile(noise("brownnoise", 4 * RATE, RATE, ["sinc", "-4k", "gain", "-10"]), RATE),
  );
  speaking = await browserWith(voice);
  noisy = await browserWith(hiss);
  quiet = await browserWith(silence);
}, 120_000);

afterAll(async () => {
  for (const browser of browsers) await browser.close();
  await server?.close();
  await livekit?.dispose();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

let roomCount = 0;
async function enter(
  browser: Browser,
  identity: string,
  room: string,
  blocked: string[] = [],
  suppression: NoiseSuppressionMode = "basic",
) {
  const page = await openCallPage(await browser.newContext(), server);
  const token = liveKitToken(livekit.key, livekit.secret, identity, joinGrant(room));
  await page.evaluate(
    ([url, token, blocked, suppression]) => window.quibCall.join(url, token, suppression, blocked),
    [livekit.url, token, blocked, suppression] as const,
  );
  return page;
}

const report = (page: Page) => page.evaluate(() => window.quibCall.report());
const level = (page: Page) => page.evaluate(() => window.quibCall.receivedLevel());
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

// The loudest received level over a second.
async function loudest(page: Page): Promise<number> {
  let top = -100;
  for (let index = 0; index < 20; index++) {
    top = Math.max(top, await level(page));
    await sleep(50);
  }
  return top;
}

// The mean power of the received audio over two seconds, in dB.
async function average(page: Page): Promise<number> {
  let sum = 0;
  for (let index = 0; index < 20; index++) {
    sum += 10 ** ((await level(page)) / 10);
    await sleep(100);
  }
  return 10 * Math.log10(sum / 20);
}

async function until(check: () => Promise<boolean>, what: string, ms = 15_000) {
  const deadline = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

const newRoom = () => `room-${++roomCount}`;

describe("call engine on LiveKit", () => {
  it("plays A's speech at B only while A talks", async () => {
    const room = newRoom();
    const a = await enter(speaking, "ana", room);
    const b = await enter(quiet, "bo", room);
    await until(async () => (await report(b)).elements.length === 1, "B to receive A");
    expect((await report(b)).peers.map((peer) => peer.id).sort()).toEqual(["ana", "bo"]);
    await sleep(1000);
    const silent = await loudest(b);
    await a.evaluate(() => window.quibCall.setTalking(true));
    await sleep(500);
    const talking = await loudest(b);
    await until(async () => (await report(b)).speaking.includes("ana"), "A to count as speaking");
    await a.evaluate(() => window.quibCall.setTalking(false));
    await sleep(800);
    const after = await loudest(b);
    expect(silent).toBeLessThan(-80);
    expect(talking).toBeGreaterThan(-45);
    expect(after).toBeLessThan(-80);
    await a.evaluate(() => window.quibCall.leave());
    await b.evaluate(() => window.quibCall.leave());
    expect((await report(a)).ended).toEqual(["left"]);
  });

  it("lowers a noise-only feed at B by at least 20 dB with standard suppression against off", async () => {
    const room = newRoom();
    const a = await enter(noisy, "ana", room, [], "off");
    const b = await enter(quiet, "bo", room);
    await until(async () => (await report(b)).elements.length === 1, "B to receive A");
    await a.evaluate(() => window.quibCall.setTalking(true));
    await sleep(1000);
    const off = await average(b);
    await a.evaluate(() => window.quibCall.setNoiseSuppression("standard"));
    await sleep(1500);
    const standard = await average(b);
    console.log(`noise at B: off ${off.toFixed(1)} dB, standard ${standard.toFixed(1)} dB`);
    expect((await report(a)).unavailable).toEqual([]);
    expect(off).toBeGreaterThan(-50);
    expect(off - standard).toBeGreaterThanOrEqual(20);
    for (const page of [a, b]) await page.evaluate(() => window.quibCall.leave());
  });

  it("lists a blocked user but never receives or marks them speaking, until unblocked", async () => {
    const room = newRoom();
    const a = await enter(speaking, "ana", room);
    await a.evaluate(() => window.quibCall.setTalking(true));
    const b = await enter(quiet, "bo", room, ["ana"]);
    await until(async () => (await report(b)).peers.length === 2, "B to see A");
    await sleep(2000);
    expect((await report(b)).elements).toEqual([]);
    expect((await report(b)).speaking).not.toContain("ana");
    await b.evaluate(() => window.quibCall.setBlocked([]));
    await until(
      async () => (await report(b)).elements.length === 1,
      "B to receive A once unblocked",
    );
    expect(await loudest(b)).toBeGreaterThan(-45);
    await a.evaluate(() => window.quibCall.leave());
    await b.evaluate(() => window.quibCall.leave());
  });

  it("mutes every element while deafened, a newcomer's too", async () => {
    const room = newRoom();
    const a = await enter(speaking, "ana", room);
    const b = await enter(quiet, "bo", room);
    await until(async () => (await report(b)).elements.length === 1, "B to receive A");
    await b.evaluate(() => window.quibCall.setDeafened(true));
    const c = await enter(quiet, "cy", room);
    await until(async () => (await report(b)).elements.length === 2, "B to receive C");
    expect((await report(b)).elements).toEqual([{ muted: true }, { muted: true }]);
    await b.evaluate(() => window.quibCall.setDeafened(false));
    expect((await report(b)).elements).toEqual([{ muted: false }, { muted: false }]);
    for (const page of [a, b, c]) await page.evaluate(() => window.quibCall.leave());
  });

  it("ends with replaced when the same user joins elsewhere and deleted when the room goes", async () => {
    const room = newRoom();
    const first = await enter(quiet, "ana", room);
    const second = await enter(speaking, "ana", room);
    await until(async () => (await report(first)).ended.length > 0, "the first call to end");
    expect((await report(first)).ended).toEqual(["replaced"]);
    const admin = liveKitToken(livekit.key, livekit.secret, "admin", {
      roomCreate: true,
      roomAdmin: true,
    });
    const answer = await fetch(`${livekit.httpUrl}/twirp/livekit.RoomService/DeleteRoom`, {
      method: "POST",
      headers: { authorization: `Bearer ${admin}`, "content-type": "application/json" },
      body: JSON.stringify({ room }),
    });
    expect(answer.ok).toBe(true);
    await until(async () => (await report(second)).ended.length > 0, "the second call to end");
    expect((await report(second)).ended).toEqual(["deleted"]);
  });

  it("reports reconnecting and then ends with lost when the media server dies", async () => {
    const page = await enter(quiet, "ana", newRoom());
    await livekit.kill();
    await until(async () => (await report(page)).ended.length > 0, "the call to end", 60_000);
    const seen = await report(page);
    expect(seen.reconnecting[0]).toBe(true);
    expect(seen.ended).toEqual(["lost"]);
    await livekit.start();
  }, 90_000);
});

describe("call engine chunk", () => {
  it("keeps LiveKit out of the page's first script, in the chunk loaded on the first call", async () => {
    const assets = join(await buildCallPage(), "assets");
    const read = (name: string) => readFileSync(join(assets, name), "utf8");
    const engine = readdirSync(assets).find((name) => name.startsWith("callEngine-"));
    expect(engine).toBeDefined();
    expect(read(engine!)).toContain("livekit.SignalRequest");
    expect(read("entry.js")).not.toContain("livekit");
  });
});
