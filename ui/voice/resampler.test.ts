import { describe, expect, it } from "vitest";
import { loadRnnoise } from "../test/rnnoiseModule";
import { Resampler, besselI0, resamplerHalfLength } from "./resampler";

const kernel = loadRnnoise();

// Runs a sine through the resampler block by block; returns input and output rates' samples.
function resampleSine(
  inputRate: number,
  outputRate: number,
  block: number,
  blocks: number,
  hz: number,
) {
  const resampler = new Resampler(inputRate, outputRate, block, kernel);
  const input = new Float32Array(block);
  const output = new Float32Array(resampler.outputLength);
  const result: number[] = [];
  for (let b = 0; b < blocks; b++) {
    for (let i = 0; i < block; i++)
      input[i] = Math.sin((2 * Math.PI * hz * (b * block + i)) / inputRate);
    resampler.process(input, output);
    result.push(...output);
  }
  return { resampler, result };
}

// A unit sine at hz through the resampler, measured once the filter is full: the gain of the tone
// itself where the output rate can carry it, and the amplitude of everything else in the output
// (aliases and images), both in dB of the input.
function response(inputRate: number, outputRate: number, hz: number) {
  const { resampler, result } = resampleSine(inputRate, outputRate, inputRate / 100, 40, hz);
  const y = result.slice(Math.ceil(((2 * resampler.delay + 1) * outputRate) / inputRate) + 1);
  const w = (2 * Math.PI * hz) / outputRate;
  // Least-squares fit of a·sin(wn) + b·cos(wn); above the output's Nyquist there is no tone to fit.
  let a = 0;
  let b = 0;
  if (hz < outputRate / 2) {
    let [ss, sc, cc, ys, yc] = [0, 0, 0, 0, 0];
    y.forEach((value, n) => {
      const s = Math.sin(w * n);
      const c = Math.cos(w * n);
      ss += s * s;
      sc += s * c;
      cc += c * c;
      ys += value * s;
      yc += value * c;
    });
    const det = ss * cc - sc * sc;
    a = (ys * cc - yc * sc) / det;
    b = (yc * ss - ys * sc) / det;
  }
  let rest = 0;
  y.forEach((value, n) => (rest += (value - a * Math.sin(w * n) - b * Math.cos(w * n)) ** 2));
  const db = (amplitude: number) => 20 * Math.log10(amplitude);
  return { gainDb: db(Math.hypot(a, b)), restDb: db(Math.sqrt((2 * rest) / y.length)) };
}

describe("resampler", () => {
  it("turns a 480-sample frame at 48 kHz into 441 at 44.1 kHz and back", () => {
    expect(new Resampler(48000, 44100, 480, kernel).outputLength).toBe(441);
    expect(new Resampler(44100, 48000, 441, kernel).outputLength).toBe(480);
  });

  it("cannot be built when a block has no whole number of output samples", () => {
    expect(() => new Resampler(48000, 22050, 480, kernel)).toThrow(
      "480 samples at 48000 Hz are no whole number at 22050 Hz",
    );
  });

  it("sums I0 as its power series", () => {
    expect(besselI0(0)).toBe(1);
    expect(besselI0(1)).toBeCloseTo(1.2660658777520082, 14);
    expect(besselI0(6.75526)).toBeCloseTo(134.467326, 5);
  });

  it.each([
    { from: 48000, to: 44100, block: 480, half: 26 },
    { from: 44100, to: 48000, block: 441, half: 24 },
    { from: 48000, to: 16000, block: 480, half: 72 },
    { from: 16000, to: 48000, block: 160, half: 24 },
  ])(
    "carries a 1 kHz tone from $from to $to Hz across blocks, $half input samples late",
    ({ from, to, block, half }) => {
      const { resampler, result } = resampleSine(from, to, block, 12, 1000);
      expect(resampler.delay).toBe(half);
      expect(resamplerHalfLength(from, to)).toBe(half);
      let worst = 0;
      // Skip the start, where the filter still sees the silence before the tone.
      for (let e = Math.ceil((4 * half * to) / from); e < result.length; e++) {
        const inputTime = (e * from) / to - half;
        worst = Math.max(
          worst,
          Math.abs(result[e]! - Math.sin((2 * Math.PI * 1000 * inputTime) / from)),
        );
      }
      expect(worst).toBeLessThan(1e-3);
    },
  );

  // Tones at 0.8 of the lower rate's Nyquist pass; tones whose alias or image lands at 1.05 of it
  // (just past the edge, the hardest place) are gone.
  it.each([
    { from: 16000, to: 48000, hz: 6400, passes: true },
    { from: 16000, to: 48000, hz: 7600, passes: false }, // image at 8400 Hz
    { from: 48000, to: 16000, hz: 6400, passes: true },
    { from: 48000, to: 16000, hz: 8400, passes: false },
    { from: 48000, to: 16000, hz: 20000, passes: false },
    { from: 44100, to: 48000, hz: 17640, passes: true },
    { from: 44100, to: 48000, hz: 20947.5, passes: false }, // image at 23152.5 Hz
    { from: 48000, to: 44100, hz: 17640, passes: true },
    { from: 48000, to: 44100, hz: 23152.5, passes: false },
  ])("from $from to $to Hz, a $hz Hz tone passes: $passes", ({ from, to, hz, passes }) => {
    const { gainDb, restDb } = response(from, to, hz);
    if (passes) expect(Math.abs(gainDb)).toBeLessThan(0.5);
    else if (hz < to / 2) expect(gainDb).toBeLessThan(-0.5);
    expect(restDb).toBeLessThan(-60);
  });

  it("gives the same output after the module's memory has grown under it", () => {
    const grown = new Resampler(44100, 48000, 441, kernel);
    const steady = new Resampler(44100, 48000, 441, loadRnnoise());
    const input = new Float32Array(441).map((_, i) => Math.sin(i / 7));
    const [a, b] = [new Float32Array(480), new Float32Array(480)];
    for (let block = 0; block < 3; block++) {
      kernel.memory.grow(1);
      grown.process(input, a);
      steady.process(input, b);
      expect(a).toEqual(b);
    }
    expect(Math.max(...a)).toBeGreaterThan(0.9);
  });

  it("keeps steady signals at unity gain in every phase", () => {
    const resampler = new Resampler(44100, 48000, 441, kernel);
    const ones = new Float32Array(441).fill(1);
    const output = new Float32Array(480);
    resampler.process(ones, output);
    resampler.process(ones, output);
    for (const sample of output) expect(sample).toBeCloseTo(1, 3);
  });
});
