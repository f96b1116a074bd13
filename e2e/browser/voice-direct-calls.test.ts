// Direct calls through the voice session in Chromium, against the real service (with a short
// ring) and a real LiveKit: ringing, answering, talking, hanging up, ringing out, a busy callee
// and a microphone that the browser refuses.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { launchCallBrowser, wavFile } from "../lib/callPage";
import { launchChromium } from "../lib/chromium";
import { startService, type ServiceHandle } from "../lib/service";
import { buildSessionPage, openSessionPage, type SessionSnapshot } from "../lib/sessionPage";
import { padded, speech } from "../lib/sounds";
import { newUsername } from "./service-client";

const RATE = 48000;
const RING_MS = 10_000;
let service: ServiceHandle;
let folder: string;
let talking: Browser;
let refusing: Browser;
const contexts: BrowserContext[] = [];

beforeAll(async () => {
  service = await startService({ livekit: true, ui: await buildSessionPage(), ringMs: RING_MS });
  folder = mkdtempSync(join(tmpdir(), "quib-direct-"));
  const voice = join(folder, "speech.wav");
  writeFileSync(
    voice,
    wavFile(padded(speech("Hello there, can you hear me now?", RATE), RATE / 4), RATE),
  );
  talking = await launchCallBrowser(voice);
  // Fake devices, but every permission prompt is answered no.
  refusing = await launchChromium({
    args: [
      "--autoplay-policy=no-user-gesture-required",
      "--use-fake-device-for-media-stream",
      "--deny-permission-prompts",
    ],
  });
}, 120_000);

afterEach(async () => {
  await Promise.all(contexts.splice(0).map((context) => context.close()));
});

afterAll(async () => {
  await talking?.close();
  await refusing?.close();
  await service?.dispose();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

// Runs in the page before its own script: every stream of a MediaStream destination that an
// audio element plays (the rings are built that way) is tapped, and the levels at the two
// incoming tones and at a quiet reference pitch are kept every 10 ms.
function tapRingOutputs(): void {
  interface Tapped {
    t: number;
    low: number;
    high: number;
    reference: number;
  }
  const taps: Tapped[][] = [];
  (window as unknown as { ringTaps: Tapped[][] }).ringTaps = taps;
  const destinations = new WeakSet<MediaStream>();
  const createDestination = AudioContext.prototype.createMediaStreamDestination;
  AudioContext.prototype.createMediaStreamDestination = function (this: AudioContext) {
    const node = createDestination.call(this);
    destinations.add(node.stream);
    return node;
  };
  let context: AudioContext | null = null;
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function (this: HTMLMediaElement) {
    const stream = this.srcObject;
    if (stream instanceof MediaStream && destinations.has(stream)) {
      context ??= new AudioContext();
      const analyser = context.createAnalyser();
      analyser.fftSize = 4096;
      analyser.smoothingTimeConstant = 0;
      context.createMediaStreamSource(stream).connect(analyser);
      const bins = new Float32Array(analyser.frequencyBinCount);
      const at = (hz: number) => {
        const bin = Math.round((hz * analyser.fftSize) / context!.sampleRate);
        return Math.max(bins[bin - 1]!, bins[bin]!, bins[bin + 1]!);
      };
      const series: Tapped[] = [];
      taps.push(series);
      const start = performance.now();
      setInterval(() => {
        analyser.getFloatFrequencyData(bins);
        const t = (performance.now() - start) / 1000;
        series.push({ t, low: at(660), high: at(880), reference: at(1500) });
      }, 10);
    }
    return play.call(this);
  };
}

interface Person {
  page: Page;
  id: string;
  name: string;
}

async function person(browser: Browser, options: { tapRings?: boolean } = {}): Promise<Person> {
  const context = await browser.newContext();
  contexts.push(context);
  if (options.tapRings) await context.addInitScript(tapRingOutputs);
  const page = await openSessionPage(context, service.origin);
  const name = newUsername("caller");
  const id = await page.evaluate((username) => window.quibSession.register(username), name);
  await page.evaluate(() =>
    window.quibSession.saveSettings({ inputMode: "voice-activation", noiseSuppression: "basic" }),
  );
  return { page, id, name };
}

async function befriend(one: Person, other: Person): Promise<void> {
  await one.page.evaluate((name) => window.quibSession.core.friends.askFriend(name), other.name);
  await other.page.evaluate((id) => window.quibSession.core.friends.acceptFriend(id), one.id);
  for (const [who, friend] of [
    [one, other],
    [other, one],
  ] as const)
    await who.page.waitForFunction(
      (id) =>
        window.quibSession.core.friends
          .friendsState()
          .value.friends.some((friend) => friend.user.id === id),
      friend.id,
    );
}

const value = (who: Person): Promise<SessionSnapshot> =>
  who.page.evaluate(() => window.quibSession.value());

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

// The session's value once it passes the check; fails after the timeout with the last value.
async function until(
  who: Person,
  check: (value: SessionSnapshot) => boolean,
  timeout = 30_000,
): Promise<SessionSnapshot> {
  const deadline = Date.now() + timeout;
  for (;;) {
    const now = await value(who);
    if (check(now)) return now;
    if (Date.now() > deadline)
      throw new Error(`the voice session never got there: ${JSON.stringify(now)}`);
    await sleep(50);
  }
}

// The loudest level of the received call audio over a second, in dB.
async function loudest(who: Person): Promise<number> {
  let top = -100;
  for (let index = 0; index < 20; index++) {
    top = Math.max(top, await who.page.evaluate(() => window.quibSession.receivedLevel()));
    await sleep(50);
  }
  return top;
}

interface Tapped {
  t: number;
  low: number;
  high: number;
  reference: number;
}

const LOUD = -50;

// The times at which the level picked by `of` rises above LOUD.
function onsets(series: Tapped[], of: (sample: Tapped) => number): number[] {
  return series
    .filter((sample, index) => of(sample) > LOUD && (index === 0 || of(series[index - 1]!) <= LOUD))
    .map((sample) => sample.t);
}

const ringTaps = (who: Person) =>
  who.page.evaluate(() => (window as unknown as { ringTaps: Tapped[][] }).ringTaps);

describe("direct calls in the voice session", () => {
  it("rings the callee, connects both, carries both voices and ends at the callee when the caller hangs up", async () => {
    const ana = await person(talking);
    const ben = await person(talking, { tapRings: true });
    await befriend(ana, ben);

    await ana.page.evaluate((id) => window.quibSession.call(id), ben.id);
    const rung = await until(ben, (now) => now.incoming !== null);
    expect(rung.incoming).toMatchObject({ userId: ana.id, name: ana.name, leaves: null });
    await until(ana, (now) => now.status === "connected" && now.direct?.ringing === true);

    // Two periods of the incoming ring in Ben's output: 660 Hz, 880 Hz 0.22 s later, again 2 s on.
    // The page samples on its own timers, which a loaded machine delays: the times hold within a
    // few of its samples, and the two periods are waited for.
    const deadline = Date.now() + 30_000;
    const twoPeriods = async () => {
      const [ring] = await ringTaps(ben);
      const low = ring ? onsets(ring, (sample) => sample.low) : [];
      const high = ring ? onsets(ring, (sample) => sample.high) : [];
      return { ring, low, high, done: low.length >= 2 && high.length >= 2 };
    };
    let heard = await twoPeriods();
    while (!heard.done && Date.now() < deadline) {
      await sleep(200);
      heard = await twoPeriods();
    }
    const { ring, low, high } = heard;
    expect(ring, "the ring played on an audio element").toBeDefined();
    expect(low.length).toBeGreaterThanOrEqual(2);
    expect(high.length).toBeGreaterThanOrEqual(2);
    const near = (seconds: number, expected: number) =>
      expect(Math.abs(seconds - expected), `${seconds} s, not ${expected} s`).toBeLessThan(0.15);
    near(low[1]! - low[0]!, 2);
    near(high[0]! - low[0]!, 0.22);
    near(high[1]! - low[1]!, 0.22);
    for (const sample of ring!) {
      if (sample.low > LOUD) expect(sample.high).toBeLessThan(sample.low - 20);
      expect(sample.reference).toBeLessThan(LOUD);
    }

    await ben.page.evaluate(() => window.quibSession.answer());
    await until(ben, (now) => now.status === "connected" && now.incoming === null);
    await until(ana, (now) => now.direct?.ringing === false);
    expect(await loudest(ben), "Ana's voice at Ben").toBeGreaterThan(-45);
    expect(await loudest(ana), "Ben's voice at Ana").toBeGreaterThan(-45);
    const [afterAnswer] = await ringTaps(ben);
    expect(afterAnswer!.slice(-50).every((sample) => sample.low < LOUD && sample.high < LOUD)).toBe(
      true,
    );

    await ana.page.evaluate(() => window.quibSession.leave());
    expect(await value(ana)).toMatchObject({ status: "idle", direct: null, notice: null });
    const ended = await until(ben, (now) => now.status === "idle");
    expect(ended).toMatchObject({ direct: null, notice: `The call with ${ana.name} ended.` });
  });

  it("rings out after the service's ring time, with its text on both sides", async () => {
    const ana = await person(talking);
    const ben = await person(talking);
    await befriend(ana, ben);

    await ana.page.evaluate((id) => window.quibSession.call(id), ben.id);
    await until(ben, (now) => now.incoming !== null);
    const rangAt = Date.now();
    const caller = await until(ana, (now) => now.status === "idle", RING_MS + 15_000);
    expect(Date.now() - rangAt).toBeGreaterThan(RING_MS - 1500);
    expect(caller.notice).toBe(`${ben.name} did not answer.`);
    const callee = await until(ben, (now) => now.notice !== null);
    expect(callee).toMatchObject({
      incoming: null,
      status: "idle",
      notice: `You missed a call from ${ana.name}.`,
    });
  });

  it("tells the caller that a callee in another call is busy, and leaves that call alone", async () => {
    const ana = await person(talking);
    const ben = await person(talking);
    const cy = await person(talking);
    await befriend(ana, ben);
    await befriend(cy, ben);
    await cy.page.evaluate((id) => window.quibSession.call(id), ben.id);
    await until(ben, (now) => now.incoming !== null);
    await ben.page.evaluate(() => window.quibSession.answer());
    await until(ben, (now) => now.status === "connected");

    await ana.page.evaluate((id) => window.quibSession.call(id), ben.id);
    const refused = await until(ana, (now) => now.status === "idle" && now.notice !== null);
    expect(refused.notice).toBe(`${ben.name} is in another call. Try again later.`);
    expect(await value(ben)).toMatchObject({
      status: "connected",
      direct: { userId: cy.id },
      incoming: null,
    });
  });

  it("shows the permission text when the browser refuses the microphone, and ends the call it placed", async () => {
    const ana = await person(refusing);
    const ben = await person(talking);
    await befriend(ana, ben);

    await ana.page.evaluate((id) => window.quibSession.call(id), ben.id);
    const refused = await until(ana, (now) => now.status === "idle" && now.notice !== null);
    expect(refused.notice).toBe(
      "Quib may not use your microphone. Allow it in the browser or in your system's privacy settings, then join again.",
    );
    const callee = await until(ben, (now) => now.notice !== null);
    expect(callee).toMatchObject({ incoming: null, notice: `You missed a call from ${ana.name}.` });
  });
});
