// Cuts render blocks into RNNoise frames and puts the processed frames back, at the context's
// rate; at another rate than the model's, each frame is resampled to 48000 Hz and back.
import { Resampler, gcd, type ResampleKernel } from "./resampler";

export const MODEL_RATE = 48000;
export const FRAME = 480;
export const RNNOISE_DELAY = 960;
export const RENDER_BLOCK = 128;

// Turns one model-rate frame (FRAME samples) into another.
export type FrameStep = (input: Float32Array, output: Float32Array) => void;

export interface BlockFramer {
  readonly delay: number;
  // input: one render block, or null for silence; output: one render block.
  process(input: Float32Array | null, output: Float32Array): void;
}

// Samples of a frame at the given rate, or null when the rate has no whole frame.
export function frameLengthAt(rate: number): number | null {
  const length = (FRAME * rate) / MODEL_RATE;
  return Number.isInteger(length) && length > 0 ? length : null;
}

// The least starting silence that never lets the queue run dry.
export function framerDelay(frameLength: number): number {
  return frameLength - gcd(frameLength, RENDER_BLOCK);
}

export class Framer implements BlockFramer {
  readonly delay: number;
  private readonly frameLength: number;
  private readonly step: FrameStep;
  private readonly inputFrame: Float32Array;
  private readonly outputFrame: Float32Array;
  private readonly queue: Float32Array;
  private fill = 0;
  private read = 0;
  private queued: number;

  constructor(frameLength: number, step: FrameStep) {
    this.frameLength = frameLength;
    this.step = step;
    this.delay = framerDelay(frameLength);
    this.inputFrame = new Float32Array(frameLength);
    this.outputFrame = new Float32Array(frameLength);
    this.queue = new Float32Array(this.delay + frameLength + RENDER_BLOCK);
    this.queued = this.delay;
  }

  process(input: Float32Array | null, output: Float32Array): void {
    const { queue, inputFrame, outputFrame, frameLength } = this;
    const size = queue.length;
    const block = output.length;
    for (let i = 0; i < block; i++) {
      inputFrame[this.fill++] = input && i < input.length ? input[i]! : 0;
      if (this.fill === frameLength) {
        this.fill = 0;
        this.step(inputFrame, outputFrame);
        let write = (this.read + this.queued) % size;
        for (let j = 0; j < frameLength; j++) {
          queue[write] = outputFrame[j]!;
          write = write + 1 === size ? 0 : write + 1;
        }
        this.queued += frameLength;
      }
    }
    for (let i = 0; i < block; i++) {
      output[i] = queue[this.read]!;
      this.read = this.read + 1 === size ? 0 : this.read + 1;
    }
    this.queued -= block;
  }
}

// A framer at a context rate other than the model's: frames of the context rate, resampled to
// the model rate for the step and back.
export class ResamplingFramer implements BlockFramer {
  readonly delay: number;
  private readonly framer: Framer;

  constructor(rate: number, step: FrameStep, kernel: ResampleKernel) {
    const frameLength = frameLengthAt(rate);
    if (frameLength === null) throw new Error(`RNNoise cannot run at ${rate} Hz`);
    const down = new Resampler(rate, MODEL_RATE, frameLength, kernel);
    const up = new Resampler(MODEL_RATE, rate, FRAME, kernel);
    const modelInput = new Float32Array(FRAME);
    const modelOutput = new Float32Array(FRAME);
    this.framer = new Framer(frameLength, (input, output) => {
      down.process(input, modelInput);
      step(modelInput, modelOutput);
      up.process(modelOutput, output);
    });
    this.delay = this.framer.delay;
  }

  process(input: Float32Array | null, output: Float32Array): void {
    this.framer.process(input, output);
  }
}

// The kernel runs the resamplers' loop; a framer at the model rate has none to run.
export function createFramer(rate: number, step: FrameStep, kernel: ResampleKernel): BlockFramer {
  if (rate === MODEL_RATE) return new Framer(FRAME, step);
  if (frameLengthAt(rate) === null) throw new Error(`RNNoise cannot run at ${rate} Hz`);
  return new ResamplingFramer(rate, step, kernel);
}
