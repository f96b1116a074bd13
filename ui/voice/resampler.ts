// Windowed-sinc polyphase resampler for fixed-size blocks: Kaiser window for 70 dB of stop-band
// attenuation. Everything is computed at construction; process() only multiplies and adds, in
// the kernel: RNNoise's WebAssembly module, whose SIMD loop is several times as fast as one in
// JavaScript, and which also keeps the arrays, in its memory.
import type { RnnoiseExports } from "./rnnoiseModule";

export type ResampleKernel = Pick<RnnoiseExports, "memory" | "malloc" | "resample">;

export const KAISER_BETA = 6.75526;
const STOPBAND_DB = 70;

export function gcd(a: number, b: number): number {
  while (b !== 0) [a, b] = [b, a % b];
  return a;
}

// Modified Bessel function of the first kind, order 0, by its power series.
export function besselI0(x: number): number {
  const half = x / 2;
  let sum = 1;
  let root = 1;
  for (let k = 1; k < 100; k++) {
    root *= half / k;
    const term = root * root;
    sum += term;
    if (term < 1e-15 * sum) break;
  }
  return sum;
}

// Transition band as a share of the lower rate.
const TRANSITION = 0.091;

// Half the filter length in input samples, from Kaiser's estimate; also the resampler's delay.
export function resamplerHalfLength(inputRate: number, outputRate: number): number {
  const transition = (TRANSITION * Math.min(inputRate, outputRate)) / inputRate;
  const length = (STOPBAND_DB - 7.95) / (2.285 * 2 * Math.PI * transition);
  return Math.ceil(length / 2);
}

function sinc(x: number): number {
  return x === 0 ? 1 : Math.sin(Math.PI * x) / (Math.PI * x);
}

export class Resampler {
  readonly inputLength: number;
  readonly outputLength: number;
  // Delay in input samples.
  readonly delay: number;
  private readonly kernel: ResampleKernel;
  // Taps per phase, padded with zeros to a multiple of four for the kernel's SIMD loop.
  private readonly stride: number;
  // Addresses in the kernel's memory.
  private readonly tableAddress: number;
  private readonly historyAddress: number;
  private readonly oldestAddress: number;
  private readonly phaseStartAddress: number;
  private readonly outputAddress: number;
  private readonly historyLength: number;
  private history: Float32Array;
  private result: Float32Array;

  constructor(inputRate: number, outputRate: number, inputLength: number, kernel: ResampleKernel) {
    const outputLength = (inputLength * outputRate) / inputRate;
    if (!Number.isInteger(outputLength)) {
      throw new Error(
        `${inputLength} samples at ${inputRate} Hz are no whole number at ${outputRate} Hz`,
      );
    }
    const g = gcd(inputRate, outputRate);
    const up = outputRate / g;
    const down = inputRate / g;
    const half = resamplerHalfLength(inputRate, outputRate);
    const taps = 2 * half + 1;

    const points = 2 * half * up + 1;
    const centre = half * up;
    // The transition band ends at the lower rate's Nyquist frequency, so that nothing above it
    // aliases or images; cutoff is in units of the input's Nyquist.
    const cutoff = ((1 - TRANSITION) * Math.min(inputRate, outputRate)) / inputRate;
    const prototype = new Float64Array(points);
    const norm = besselI0(KAISER_BETA);
    let total = 0;
    for (let k = 0; k < points; k++) {
      const r = (k - centre) / centre;
      const window = besselI0(KAISER_BETA * Math.sqrt(Math.max(0, 1 - r * r))) / norm;
      prototype[k] = sinc((cutoff * (k - centre)) / up) * window;
      total += prototype[k]!;
    }
    const scale = up / total;
    // Each phase's taps in time order, oldest sample first, behind the zeros of the padding.
    const stride = Math.ceil(taps / 4) * 4;
    const table = new Float32Array(up * stride);
    for (let phase = 0; phase < up; phase++) {
      for (let j = 0; j < taps; j++) {
        const index = phase + j * up;
        table[phase * stride + stride - 1 - j] = index < points ? prototype[index]! * scale : 0;
      }
    }

    // The history holds the last stride - 1 samples of the previous block, then this block.
    // Output sample e reads stride samples from oldest[e], its newest at stride - 1 + n.
    const oldest = new Int32Array(outputLength);
    const phaseStart = new Int32Array(outputLength);
    for (let e = 0; e < outputLength; e++) {
      const t = e * down;
      const n = Math.floor(t / up);
      oldest[e] = n;
      phaseStart[e] = (t - n * up) * stride;
    }

    const historyLength = stride - 1 + inputLength;
    const tableAddress = kernel.malloc(
      4 * (table.length + historyLength + oldest.length + phaseStart.length + outputLength),
    );
    if (tableAddress === 0) throw new Error("Out of memory");
    this.tableAddress = tableAddress;
    this.historyAddress = tableAddress + 4 * table.length;
    this.oldestAddress = this.historyAddress + 4 * historyLength;
    this.phaseStartAddress = this.oldestAddress + 4 * outputLength;
    this.outputAddress = this.phaseStartAddress + 4 * outputLength;
    const memory = kernel.memory.buffer;
    new Float32Array(memory, this.tableAddress, table.length).set(table);
    new Int32Array(memory, this.oldestAddress, outputLength).set(oldest);
    new Int32Array(memory, this.phaseStartAddress, outputLength).set(phaseStart);
    this.historyLength = historyLength;
    this.history = new Float32Array(memory, this.historyAddress, historyLength).fill(0);

    this.inputLength = inputLength;
    this.outputLength = outputLength;
    this.delay = half;
    this.kernel = kernel;
    this.stride = stride;
    this.result = new Float32Array(memory, this.outputAddress, outputLength);
  }

  // input: inputLength samples; output: outputLength samples.
  process(input: Float32Array, output: Float32Array): void {
    const { kernel, stride, inputLength } = this;
    // Views left detached (and empty) when the memory grew, as RNNoise's first frame and every
    // further allocation may make it, are made again.
    if (this.history.buffer !== kernel.memory.buffer) {
      const memory = kernel.memory.buffer;
      this.history = new Float32Array(memory, this.historyAddress, this.historyLength);
      this.result = new Float32Array(memory, this.outputAddress, this.outputLength);
    }
    const { history, result } = this;
    history.copyWithin(0, inputLength, inputLength + stride - 1);
    for (let i = 0; i < inputLength; i++) history[stride - 1 + i] = input[i]!;
    kernel.resample(
      this.tableAddress,
      this.historyAddress,
      this.oldestAddress,
      this.phaseStartAddress,
      stride,
      this.outputAddress,
      this.outputLength,
    );
    output.set(result);
  }
}
