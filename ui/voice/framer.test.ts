import { describe, expect, it } from "vitest";
import {
  FRAME,
  RENDER_BLOCK,
  createFramer,
  frameLengthAt,
  framerDelay,
  type FrameStep,
} from "./framer";
import { resamplerHalfLength } from "./resampler";
import { loadRnnoise } from "../test/rnnoiseModule";

const kernel = loadRnnoise();

const copy: FrameStep = (input, output) => output.set(input);

function run(rate: number, step: FrameStep, blocks: number, signal: (n: number) => number | null) {
  const framer = createFramer(rate, step, kernel);
  const input = new Float32Array(RENDER_BLOCK);
  const output = new Float32Array(RENDER_BLOCK);
  const result: number[] = [];
  for (let b = 0; b < blocks; b++) {
    let silent = false;
    for (let i = 0; i < RENDER_BLOCK; i++) {
      const value = signal(b * RENDER_BLOCK + i);
      silent = value === null;
      input[i] = value ?? 0;
    }
    framer.process(silent ? null : input, output);
    result.push(...output);
  }
  return { framer, result };
}

describe("framer", () => {
  it.each([
    { rate: 48000, frame: 480, delay: 448 },
    { rate: 44100, frame: 441, delay: 440 },
    { rate: 16000, frame: 160, delay: 128 },
    { rate: 96000, frame: 960, delay: 896 },
  ])("frames $frame samples at $rate Hz with a delay of $delay", ({ rate, frame, delay }) => {
    expect(frameLengthAt(rate)).toBe(frame);
    expect(framerDelay(frame)).toBe(delay);
    expect(createFramer(rate, copy, kernel).delay).toBe(delay);
  });

  it("has no framer at a rate without a whole frame", () => {
    expect(frameLengthAt(22050)).toBeNull();
    expect(() => createFramer(22050, copy, kernel)).toThrow("RNNoise cannot run at 22050 Hz");
  });

  it("gives every sample back exactly 448 samples later at 48 kHz, never running dry", () => {
    const noise = (n: number) => Math.sin(n * 12.9898) * 0.5;
    const { result } = run(48000, copy, 200, noise);
    for (let n = 0; n < result.length; n++)
      expect(result[n]).toBe(n < 448 ? 0 : Math.fround(noise(n - 448)));
  });

  it("runs one step per 480 samples and keeps running on silence without input", () => {
    let steps = 0;
    const seen: number[] = [];
    const { result } = run(
      48000,
      (input, output) => {
        steps += 1;
        seen.push(Math.max(...input.map(Math.abs)));
        output.fill(0.25);
      },
      75,
      () => null,
    );
    expect(steps).toBe(Math.floor((75 * RENDER_BLOCK) / FRAME));
    expect(Math.max(...seen)).toBe(0);
    expect(result.slice(448, 448 + 480).every((sample) => sample === 0.25)).toBe(true);
  });

  it("at 44.1 kHz passes a tone through the model rate and back, continuous across frames", () => {
    const rate = 44100;
    const tone = (n: number) => 0.5 * Math.sin((2 * Math.PI * 440 * n) / rate);
    const { framer, result } = run(rate, copy, 300, tone);
    // Framer, then the way down (in context samples) and the way up (in model samples).
    const delay =
      framer.delay +
      resamplerHalfLength(rate, 48000) +
      (resamplerHalfLength(48000, rate) * rate) / 48000;
    let worst = 0;
    for (let n = 2000; n < result.length; n++)
      worst = Math.max(worst, Math.abs(result[n]! - tone(n - delay)));
    expect(worst).toBeLessThan(1e-3);
  });
});
