// Windowed-sinc polyphase resampler for fixed-size blocks: Kaiser window for 70 dB of stop-band
// attenuation. Everything is computed at construction; process() only multiplies and adds.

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
  private readonly taps: number;
  private readonly table: Float32Array;
  private readonly history: Float32Array;
  private readonly newest: Int32Array;
  private readonly phaseStart: Int32Array;

  constructor(inputRate: number, outputRate: number, inputLength: number) {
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
    const table = new Float32Array(up * taps);
    for (let phase = 0; phase < up; phase++) {
      for (let j = 0; j < taps; j++) {
        const index = phase + j * up;
        table[phase * taps + j] = index < points ? prototype[index]! * scale : 0;
      }
    }

    const newest = new Int32Array(outputLength);
    const phaseStart = new Int32Array(outputLength);
    for (let e = 0; e < outputLength; e++) {
      const t = e * down;
      const n = Math.floor(t / up);
      newest[e] = taps - 1 + n;
      phaseStart[e] = (t - n * up) * taps;
    }

    this.inputLength = inputLength;
    this.outputLength = outputLength;
    this.delay = half;
    this.taps = taps;
    this.table = table;
    this.history = new Float32Array(taps - 1 + inputLength);
    this.newest = newest;
    this.phaseStart = phaseStart;
  }

  // input: inputLength samples; output: outputLength samples.
  process(input: Float32Array, output: Float32Array): void {
    const { history, table, taps, newest, phaseStart } = this;
    history.copyWithin(0, this.inputLength, this.inputLength + taps - 1);
    for (let i = 0; i < this.inputLength; i++) history[taps - 1 + i] = input[i]!;
    // Four partial sums: about half again as fast in JavaScript as one.
    for (let e = 0; e < this.outputLength; e++) {
      let tap = phaseStart[e]!;
      let sample = newest[e]!;
      const end = tap + taps;
      let s0 = 0;
      let s1 = 0;
      let s2 = 0;
      let s3 = 0;
      for (; tap + 3 < end; tap += 4, sample -= 4) {
        s0 += table[tap]! * history[sample]!;
        s1 += table[tap + 1]! * history[sample - 1]!;
        s2 += table[tap + 2]! * history[sample - 2]!;
        s3 += table[tap + 3]! * history[sample - 3]!;
      }
      for (; tap < end; tap++, sample--) s0 += table[tap]! * history[sample]!;
      output[e] = s0 + s1 + s2 + s3;
    }
  }
}
