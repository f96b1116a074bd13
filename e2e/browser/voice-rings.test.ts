// The synthesised rings in real Chromium: their graphs rendered offline and measured in the
// samples, and live rings on the default and on an unusable output device.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { launchChromium } from "../lib/chromium";
import { buildTestPage } from "../lib/pageBuild";
import { startStaticServer, type StaticServer } from "../lib/staticServer";
import { audioFlags, fromBase64 } from "../lib/voicePage";

let server: StaticServer;
let browser: Browser;
let page: Page;

beforeAll(async () => {
  server = await startStaticServer(await buildTestPage("ring-page"));
  browser = await launchChromium({ args: audioFlags });
  page = await browser.newPage();
  await page.goto(`${server.origin}/index.html`);
  await page.waitForFunction(() => window.quibRings !== undefined);
}, 120_000);
afterAll(async () => {
  await browser?.close();
  await server?.close();
});

const RATE = 48000;

interface HeardTone {
  start: number;
  length: number;
  frequency: number;
  peak: number;
}

// Every stretch of sound in the samples, split at quiet gaps longer than 5 ms: its first and last
// audible sample, its loudest sample and its frequency from the upward zero crossings.
function tonesIn(samples: Float32Array, rate: number): HeardTone[] {
  const audible = 1e-4;
  const gap = Math.round(0.005 * rate);
  const tones: HeardTone[] = [];
  let i = 0;
  while (i < samples.length) {
    if (Math.abs(samples[i]!) <= audible) {
      i += 1;
      continue;
    }
    const first = i;
    let last = i;
    let peak = 0;
    const crossings: number[] = [];
    for (; i < samples.length && i - last <= gap; i += 1) {
      const sample = samples[i]!;
      if (Math.abs(sample) > audible) last = i;
      peak = Math.max(peak, Math.abs(sample));
      const before = samples[i - 1] ?? 0;
      if (before < 0 && sample > 0) crossings.push(i - 1 + before / (before - sample));
    }
    const span = (crossings.at(-1)! - crossings[0]!) / rate;
    tones.push({
      start: first / rate,
      length: (last - first + 1) / rate,
      frequency: (crossings.length - 1) / span,
      peak,
    });
  }
  return tones;
}

// [frequency, start, length] as the ring should sound: its schedule begins 0.05 s in.
type Expected = [number, number, number][];
const lead = 0.05;

describe("ring schedules, measured in the rendered sound", () => {
  it.each<[string, "incoming" | "outgoing", number, Expected, number]>([
    ["no time left rings nothing", "incoming", 0, [], 0.25],
    ["a negative time rings nothing", "outgoing", -1, [], 0.08],
    [
      "incoming for 3 s: both tones of the periods at 0 s and 2 s",
      "incoming",
      3,
      [
        [660, 0, 0.16],
        [880, 0.22, 0.16],
        [660, 2, 0.16],
        [880, 2.22, 0.16],
      ],
      0.25,
    ],
    ["outgoing for 3 s: one tone", "outgoing", 3, [[440, 0, 1]], 0.08],
    [
      "a period that starts at the deadline does not ring",
      "incoming",
      2,
      [
        [660, 0, 0.16],
        [880, 0.22, 0.16],
      ],
      0.25,
    ],
    [
      "a tone that starts before the deadline plays whole",
      "incoming",
      2.1,
      [
        [660, 0, 0.16],
        [880, 0.22, 0.16],
        [660, 2, 0.16],
      ],
      0.25,
    ],
    ["an outgoing tone longer than the ring plays whole", "outgoing", 0.5, [[440, 0, 1]], 0.08],
  ])("%s", async (_, kind, seconds, expected, peak) => {
    const rendered = await page.evaluate(
      ([k, s, rate]) => window.quibRings.renderRing(k, s, rate),
      [kind, seconds, RATE] as const,
    );
    const tones = tonesIn(fromBase64(rendered), RATE);
    expect(tones.length).toBe(expected.length);
    tones.forEach((tone, index) => {
      const [frequency, start, length] = expected[index]!;
      expect(tone.frequency).toBeCloseTo(frequency, 0);
      expect(Math.abs(tone.start - (lead + start))).toBeLessThan(0.001);
      expect(Math.abs(tone.length - length)).toBeLessThan(0.002);
      expect(tone.peak / peak).toBeCloseTo(1, 2);
    });
  });
});

describe("a live ring", () => {
  it("plays on the default output when the device id cannot be used, and stopping ends it", async () => {
    for (const deviceId of ["", "no-such-output-device"]) {
      const ring = await page.evaluate(
        (id) => window.quibRings.liveRing("outgoing", 3, id, 800),
        deviceId,
      );
      expect(ring.played, deviceId).toBe(1);
      expect(ring.ringingContexts, deviceId).toEqual(["running"]);
      expect(ring.ringing, deviceId).toMatchObject({ sinkId: "", paused: false, hasStream: true });
      expect(ring.ringing!.currentTime, deviceId).toBeGreaterThan(0.3);
      expect(ring.contexts, deviceId).toEqual(["closed"]);
      expect(ring.stopped, deviceId).toMatchObject({ paused: true, hasStream: false });
    }
  });

  it("never plays when stopped before it could start, and makes no sound for no time", async () => {
    const stoppedAtOnce = await page.evaluate(() =>
      window.quibRings.liveRing("incoming", 3, "", 0),
    );
    expect(stoppedAtOnce).toMatchObject({ contexts: ["closed"], played: 0 });
    const noTime = await page.evaluate(() => window.quibRings.liveRing("incoming", 0, "", 300));
    expect(noTime).toMatchObject({ contexts: [], played: 0 });
  });
});
