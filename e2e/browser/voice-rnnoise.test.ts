// RNNoise in its worklet, in real Chromium: the real module and worklet in an OfflineAudioContext,
// compared with native RNNoise built from the same sources.
import { writeFileSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { artifactPath, launchChromium } from "../lib/chromium";
import { decibels, mix, noise, power, speech } from "../lib/sounds";
import type { StaticServer } from "../lib/staticServer";
import {
  audioFlags,
  denoiseNatively,
  fromBase64,
  openVoicePage,
  startVoicePageServer,
  toBase64,
} from "../lib/voicePage";

let server: StaticServer;
let browser: Browser;
let context: BrowserContext;
let page: Page;

beforeAll(async () => {
  server = await startVoicePageServer();
  browser = await launchChromium({ args: audioFlags });
  context = await browser.newContext();
  page = await openVoicePage(context, server);
}, 120_000);
afterAll(async () => {
  await browser?.close();
  await server?.close();
});

async function render(samples: Float32Array, rate: number): Promise<Float32Array> {
  const output = await page.evaluate(
    ([data, sampleRate]) => window.quibVoice.renderRnnoise(data, sampleRate),
    [toBase64(samples), rate] as const,
  );
  return fromBase64(output);
}

const sentence = "The quick brown fox jumps over the lazy dog, and then it runs back home again.";
const figures: Record<string, number> = {};

describe("RNNoise worklet", () => {
  it("at 48 kHz equals native RNNoise after the framer's 448 samples", async () => {
    const clean = speech(sentence, 48000);
    const { noisy } = mix(clean, noise("pinknoise", clean.length, 48000), 0);
    const worklet = await render(noisy, 48000);
    const native = denoiseNatively(noisy);
    let worst = 0;
    for (let i = 0; i + 448 < worklet.length && i < native.length; i++) {
      worst = Math.max(worst, Math.abs(worklet[i + 448]! - native[i]!));
    }
    figures.maxDifference = worst;
    expect(worklet.slice(0, 448).every((s) => s === 0)).toBe(true);
    expect(native.length).toBeGreaterThan(48000);
    expect(worst).toBeLessThan(1e-4);
  });

  it("at 44.1 kHz is continuous at frame borders and removes about as much noise as at 48 kHz", async () => {
    const reduction: Record<number, number> = {};
    for (const rate of [48000, 44100]) {
      // Noise that both rates carry whole: RNNoise's bands end at 20 kHz.
      const steady = noise("pinknoise", rate * 4, rate, ["sinc", "-12k"]);
      const output = await render(steady, rate);
      // After the first second, once RNNoise has learnt the noise.
      reduction[rate] = decibels(power(output, rate) / power(steady, rate));
    }
    figures.noiseReduction48k = reduction[48000]!;
    figures.noiseReduction44k = reduction[44100]!;
    expect(reduction[48000]).toBeLessThan(-10);
    expect(Math.abs(reduction[44100]! - reduction[48000]!)).toBeLessThan(3);

    // Speech keeps its shape: the curvature of the output at the borders of the 441-sample frames
    // is no larger than anywhere else.
    const voice = speech(sentence, 44100);
    const output = await render(voice, 44100);
    const curvature = (i: number) => Math.abs(output[i + 1]! - 2 * output[i]! + output[i - 1]!);
    let borderSum = 0;
    let borders = 0;
    let allSum = 0;
    for (let i = 1; i + 1 < output.length; i++) allSum += curvature(i);
    for (let i = 440 + 441; i + 1 < output.length; i += 441) {
      borderSum += Math.max(curvature(i - 1), curvature(i), curvature(i + 1));
      borders += 1;
    }
    const ratio = borderSum / borders / (allSum / (output.length - 2));
    figures.borderCurvatureRatio44k = ratio;
    expect(power(output)).toBeGreaterThan(power(voice) / 4);
    expect(ratio).toBeLessThan(3);
  });

  it("outputs silence while its input is not connected", async () => {
    const output = await page.evaluate(() => window.quibVoice.renderRnnoise("", 44100, 44100));
    const samples = fromBase64(output);
    expect(samples.length).toBe(44100);
    expect(samples.every((sample) => sample === 0)).toBe(true);
  });

  it("improves the SNR of speech in noise at 0 dB by at least 5 dB", async () => {
    const clean = speech(sentence, 48000);
    const { noisy, noise: added } = mix(clean, noise("pinknoise", clean.length, 48000), 0);
    const output = await render(noisy, 48000);
    // The output lags by the framer's 448 samples and RNNoise's own delay: find it.
    let lag = 0;
    let best = -Infinity;
    for (let candidate = 0; candidate <= 2000; candidate++) {
      let sum = 0;
      for (let i = 0; i + candidate < output.length; i += 4)
        sum += clean[i]! * output[i + candidate]!;
      if (sum > best) [best, lag] = [sum, candidate];
    }
    let errorPower = 0;
    const count = output.length - lag;
    for (let i = 0; i < count; i++) errorPower += (output[i + lag]! - clean[i]!) ** 2;
    const inputSnr = decibels(power(clean) / power(added));
    const outputSnr = decibels((power(clean, 0, count) * count) / errorPower);
    figures.lag = lag;
    figures.inputSnrDb = inputSnr;
    figures.outputSnrDb = outputSnr;
    figures.snrGainDb = outputSnr - inputSnr;
    expect(Math.abs(inputSnr)).toBeLessThan(0.01);
    expect(outputSnr - inputSnr).toBeGreaterThanOrEqual(5);
  });
});

afterAll(() => {
  console.log("rnnoise figures", figures);
  writeFileSync(artifactPath("rnnoise-figures.json"), JSON.stringify(figures, null, 2));
});
