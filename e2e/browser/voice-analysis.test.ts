// The voice analysis worklet in real Chromium, on recorded speech followed by digital silence.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { launchChromium } from "../lib/chromium";
import { speech } from "../lib/sounds";
import type { StaticServer } from "../lib/staticServer";
import { audioFlags, openVoicePage, startVoicePageServer, toBase64 } from "../lib/voicePage";

let server: StaticServer;
let browser: Browser;
let page: Page;

beforeAll(async () => {
  server = await startVoicePageServer();
  browser = await launchChromium({ args: audioFlags });
  page = await openVoicePage(await browser.newContext(), server);
}, 120_000);
afterAll(async () => {
  await browser?.close();
  await server?.close();
});

const RATE = 48000;
const BLOCK = 128;
const THRESHOLD = -50;

// Power level in dB of each 128-sample block, computed here independently of the worklet.
function blockLevels(samples: Float32Array): number[] {
  const levels: number[] = [];
  for (let start = 0; start + BLOCK <= samples.length; start += BLOCK) {
    let sum = 0;
    for (let i = start; i < start + BLOCK; i++) sum += samples[i]! * samples[i]!;
    levels.push(sum / BLOCK > 1e-10 ? 10 * Math.log10(sum / BLOCK) : -100);
  }
  return levels;
}

describe("voice analysis gate", () => {
  it("opens within the first loud block and closes 300 ms after the speech ends", async () => {
    // Half a second of silence, the recording, then a second of silence.
    const voice = speech("Hello there, can you hear me now?", RATE);
    const samples = new Float32Array(RATE / 2 + voice.length + RATE);
    samples.set(voice, RATE / 2);
    const levels = blockLevels(samples);
    const first = levels.findIndex((level) => level >= THRESHOLD);
    const last = levels.findLastIndex((level) => level >= THRESHOLD);
    // The hangover of 14400 samples runs out in the 113th quiet block.
    const closing = last + Math.ceil(14400 / BLOCK);
    expect(first).toBeGreaterThan(150);
    expect(closing).toBeLessThan(levels.length);

    const stops = [first, first + 1, closing, closing + 1].map((block) => block * BLOCK);
    const probe = await page.evaluate(
      ([data, rate, threshold, at]) => window.quibVoice.probeAnalysis(data, rate, threshold, at),
      [toBase64(samples), RATE, THRESHOLD, stops] as const,
    );
    const gate = (messages: unknown[]) =>
      messages.filter((message) => typeof message === "boolean");
    expect(probe.seen.map((stop) => gate(stop.messages))).toEqual([
      [],
      [true],
      [true],
      [true, false],
    ]);
    expect(gate(probe.messages)).toEqual([true, false]);

    // Peak reports every 2400 samples, the loudest of them near the recording's own peak.
    const reports = probe.messages.filter(
      (message): message is number => typeof message === "number",
    );
    expect(reports.length).toBe(Math.floor(samples.length / 2400));
    expect(Math.max(...reports)).toBeCloseTo(Math.max(...levels), 3);
  });

  it("drives the level and the gate of an analysis handle in the shared audio context", async () => {
    const result = await page.evaluate(async () => {
      const waitFor = async (condition: () => boolean) => {
        for (let i = 0; i < 100 && !condition(); i++)
          await new Promise((resolve) => setTimeout(resolve, 50));
        return condition();
      };
      const { context, release } = await window.quibVoice.openSharedAudioContext();
      const tone = new OscillatorNode(context, { frequency: 440 });
      tone.start();
      const gates: boolean[] = [];
      const analysis = await window.quibVoice.startVoiceAnalysis(tone, -50, (open) =>
        gates.push(open),
      );
      const initial = analysis.level();
      const opened = await waitFor(() => gates.includes(true));
      // A full-scale sine reads about -3 dB; the peak of 128-sample blocks, which do not hold
      // whole periods, a little more.
      await waitFor(() => analysis.level() > -4);
      const level = analysis.level();
      analysis.setActivationLevel(0);
      const closed = await waitFor(() => gates.at(-1) === false);
      analysis.setActivationLevel(-100);
      analysis.stop();
      const count = gates.length;
      await new Promise((resolve) => setTimeout(resolve, 400));
      tone.stop();
      release();
      return { initial, opened, level, closed, gates, quietAfterStop: gates.length === count };
    });
    expect(result.initial).toBe(-100);
    expect(result.opened).toBe(true);
    expect(result.level).toBeGreaterThan(-4);
    expect(result.level).toBeLessThan(-1.5);
    expect(result.closed).toBe(true);
    expect(result.gates).toEqual([true, false]);
    expect(result.quietAfterStop).toBe(true);
  });
});
