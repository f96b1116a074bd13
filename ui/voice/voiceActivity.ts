// The voice gate and peak reports of the analysis worklet, one render block at a time.

export const LEVEL_FLOOR = -100;
export const DEFAULT_ACTIVATION_LEVEL = -50;
export const HANGOVER_MS = 300;
export const REPORT_MS = 50;
export const SILENCE_MEAN_SQUARE = 1e-10;
export const ASSUMED_BLOCK = 128;

// A boolean: the gate opened (true) or closed (false); a number: the peak level in dB since the
// previous number.
export type AnalysisMessage = boolean | number;

// Power level in dB relative to full scale of one block; silence and no input read the floor.
export function blockLevel(samples: Float32Array | null): number {
  if (!samples || samples.length === 0) return LEVEL_FLOOR;
  let sum = 0;
  for (let i = 0; i < samples.length; i++) sum += samples[i]! * samples[i]!;
  const meanSquare = sum / samples.length;
  return meanSquare > SILENCE_MEAN_SQUARE ? 10 * Math.log10(meanSquare) : LEVEL_FLOOR;
}

export class VoiceActivity {
  readonly hangover: number;
  readonly reportEvery: number;
  private open = false;
  private hold = 0;
  private untilReport: number;
  private peak = LEVEL_FLOOR;
  private readonly post: (message: AnalysisMessage) => void;

  constructor(sampleRate: number, post: (message: AnalysisMessage) => void) {
    this.hangover = Math.round((sampleRate * HANGOVER_MS) / 1000);
    this.reportEvery = Math.round((sampleRate * REPORT_MS) / 1000);
    this.untilReport = this.reportEvery;
    this.post = post;
  }

  // samples: the block's first channel, or null without input; threshold in dB.
  process(samples: Float32Array | null, threshold: number): void {
    const length = samples ? samples.length : ASSUMED_BLOCK;
    const level = blockLevel(samples);

    if (level >= threshold) {
      this.hold = this.hangover;
      if (!this.open) {
        this.open = true;
        this.post(true);
      }
    } else if (this.open) {
      this.hold -= length;
      if (this.hold <= 0) {
        this.open = false;
        this.post(false);
      }
    }

    if (level > this.peak) this.peak = level;

    this.untilReport -= length;
    if (this.untilReport <= 0) {
      this.post(this.peak);
      this.peak = LEVEL_FLOOR;
      this.untilReport += this.reportEvery;
    }
  }
}
