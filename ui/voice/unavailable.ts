// Why a noise suppressor cannot run: "rate" (the shared context's rate has no whole frame),
// "load" (it never became ready), "failed" (it stopped working after it was ready).
export type UnavailableReason = "rate" | "load" | "failed";

export class NoiseSuppressionUnavailable extends Error {
  readonly reason: UnavailableReason;

  constructor(reason: UnavailableReason, options?: { cause?: unknown }) {
    super(`Noise suppression is unavailable: ${reason}`, options);
    this.name = "NoiseSuppressionUnavailable";
    this.reason = reason;
  }
}
