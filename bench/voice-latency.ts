// Talk latency of the call engine on a real LiveKit: from A opening its talking gate (push-to-talk
// pressed) to the level of the audio B receives rising above a threshold; median and p95 over 20
// presses. Both pages live in one Chromium process, so A's press time and B's level samples are
// stamped on the same clock (timeOrigin + now). A's fake microphone plays a steady tone, so the
// level at B rises as soon as sound arrives. Run by bench/voice-latency.sh.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import {
  joinGrant,
  launchCallBrowser,
  liveKitToken,
  openCallPage,
  startCallPageServer,
  wavFile,
} from "../e2e/lib/callPage";
import { startLiveKit } from "../e2e/lib/livekit";

const PRESSES = 20;
const RATE = 48000;
// Silence at B reads below -80 dB and the tone about -13 dB; the rise crosses this in one window.
const THRESHOLD_DB = -40;
// 256 samples at 48 kHz: each reading covers the last 5.3 ms of received audio.
const WINDOW = 256;
const GOAL_MS = 150;

interface LevelProbe {
  // Starts reading B's received level every few milliseconds; false while nothing is received yet.
  start(size: number): boolean;
  // The first reading at or after `since` above `threshold`, as [time, dB], or null.
  firstAbove(since: number, threshold: number): [number, number] | null;
  // Whether the latest reading is below the threshold.
  quiet(threshold: number): boolean;
  // The median gap between readings so far, in ms.
  step(): number;
}

declare global {
  interface Window {
    levelProbe: LevelProbe;
  }
}

// Installed in B's page: an analyser on every received stream, read on a short interval, each
// reading stamped with timeOrigin + now so that it compares with A's press time.
function installProbe(): void {
  const context = new AudioContext();
  const readings: Array<[number, number]> = [];
  let analyser: AnalyserNode | null = null;
  window.levelProbe = {
    start(size) {
      const streams = [...document.querySelectorAll("audio")]
        .map((element) => element.srcObject)
        .filter((stream): stream is MediaStream => stream instanceof MediaStream);
      if (streams.length === 0) return false;
      void context.resume();
      const node = context.createAnalyser();
      node.fftSize = size;
      for (const stream of streams) context.createMediaStreamSource(stream).connect(node);
      analyser = node;
      const samples = new Float32Array(size);
      setInterval(() => {
        node.getFloatTimeDomainData(samples);
        let sum = 0;
        for (const sample of samples) sum += sample * sample;
        const mean = sum / samples.length;
        const db = mean > 1e-10 ? 10 * Math.log10(mean) : -100;
        readings.push([performance.timeOrigin + performance.now(), db]);
        if (readings.length > 20_000) readings.splice(0, 10_000);
      }, 1);
      return true;
    },
    firstAbove(since, threshold) {
      return readings.find(([time, db]) => time >= since && db > threshold) ?? null;
    },
    quiet(threshold) {
      const last = readings.at(-1);
      return analyser !== null && last !== undefined && last[1] < threshold;
    },
    step() {
      const gaps = readings.slice(1).map(([time], index) => time - readings[index]![0]);
      gaps.sort((a, b) => a - b);
      return gaps[Math.floor(gaps.length / 2)] ?? NaN;
    },
  };
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function until(check: () => Promise<boolean>, what: string, ms = 15_000): Promise<void> {
  const deadline = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(20);
  }
}

// One press: A opens the gate, B's first loud reading after it gives the latency; then A lets go
// and B falls quiet again.
async function press(a: Page, b: Page): Promise<number> {
  const pressed = await a.evaluate(() => {
    const at = performance.timeOrigin + performance.now();
    window.quibCall.setTalking(true);
    return at;
  });
  let heard: [number, number] | null = null;
  await until(async () => {
    heard = await b.evaluate(
      ([since, threshold]) => window.levelProbe.firstAbove(since, threshold),
      [pressed, THRESHOLD_DB] as const,
    );
    return heard !== null;
  }, "B to hear A");
  await sleep(300);
  await a.evaluate(() => window.quibCall.setTalking(false));
  await until(() => b.evaluate((threshold) => window.levelProbe.quiet(threshold), -80), "quiet");
  return heard![0] - pressed;
}

const folder = mkdtempSync(join(tmpdir(), "quib-latency-"));
const tone = join(folder, "tone.wav");
// A whole number of cycles per second, so the looped file has no click.
writeFileSync(
  tone,
  wavFile(
    Float32Array.from(
      { length: RATE },
      (_, index) => 0.3 * Math.sin((2 * Math.PI * 440 * index) / RATE),
    ),
    RATE,
  ),
);
const livekit = await startLiveKit({ webhookUrl: "http://127.0.0.1:9/unused" });
const server = await startCallPageServer();
const browser = await launchCallBrowser(tone);
try {
  const join = async (identity: string) => {
    const page = await openCallPage(await browser.newContext(), server);
    const token = liveKitToken(livekit.key, livekit.secret, identity, joinGrant("latency"));
    await page.evaluate(([url, token]) => window.quibCall.join(url, token, "basic", []), [
      livekit.url,
      token,
    ] as const);
    return page;
  };
  const a = await join("ana");
  const b = await join("bo");
  await b.evaluate(installProbe);
  await until(() => b.evaluate((size) => window.levelProbe.start(size), WINDOW), "B to receive A");
  await until(() => b.evaluate((threshold) => window.levelProbe.quiet(threshold), -80), "quiet");
  const times: number[] = [];
  for (let index = 0; index < PRESSES; index += 1) {
    times.push(await press(a, b));
    // A random pause, so that presses do not fall on the same point of the packet cycle.
    await sleep(200 + Math.random() * 300);
  }
  const step = await b.evaluate(() => window.levelProbe.step());
  const sorted = [...times].sort((x, y) => x - y);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * q))]!;
  const median = at(0.5);
  const p95 = at(0.95);
  console.log(
    `voice talk latency: median ${median.toFixed(0)} ms, p95 ${p95.toFixed(0)} ms over ${PRESSES} presses ` +
      `(min ${sorted[0]!.toFixed(0)}, max ${sorted.at(-1)!.toFixed(0)}); level read every ` +
      `${step.toFixed(1)} ms over ${((WINDOW / RATE) * 1000).toFixed(1)} ms windows, threshold ${THRESHOLD_DB} dB`,
  );
  console.log(
    `goal: median at most ${GOAL_MS} ms: ${median <= GOAL_MS ? "met" : "not met"}; ` +
      `p95 at most ${GOAL_MS} ms: ${p95 <= GOAL_MS ? "met" : "not met"}`,
  );
} finally {
  await browser.close();
  await server.close();
  await livekit.dispose();
  rmSync(folder, { recursive: true, force: true });
}
