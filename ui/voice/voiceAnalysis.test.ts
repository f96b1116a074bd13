import { describe, expect, it } from "vitest";
import { levelFraction } from "./voiceAnalysis";

describe("level fraction", () => {
  it.each([
    { db: -100, fraction: 0 },
    { db: -80, fraction: 0 },
    { db: -70, fraction: 0 },
    { db: -50, fraction: 0.2857 },
    { db: -35, fraction: 0.5 },
    { db: 0, fraction: 1 },
    { db: 6, fraction: 1 },
  ])("shows $db dB as $fraction of the meter", ({ db, fraction }) => {
    expect(levelFraction(db)).toBeCloseTo(fraction, 4);
  });
});
