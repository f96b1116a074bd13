import { describe, expect, it } from "vitest";
import { VoiceActivity, blockLevel, type AnalysisMessage } from "./voiceActivity";

const BLOCK = 128;

// A block of a full-scale square wave scaled to the given level in dB.
function blockAt(db: number): Float32Array {
  const amplitude = Math.sqrt(10 ** (db / 10));
  return Float32Array.from({ length: BLOCK }, (_, i) => (i % 2 ? amplitude : -amplitude));
}

// Runs blocks through the gate; returns each gate change with the index of its block.
function gateChanges(blocks: (Float32Array | null)[], threshold: number, rate = 48000) {
  const changes: { block: number; open: boolean }[] = [];
  let current = 0;
  const activity = new VoiceActivity(rate, (message) => {
    if (typeof message === "boolean") changes.push({ block: current, open: message });
  });
  blocks.forEach((block, index) => {
    current = index;
    activity.process(block, threshold);
  });
  return changes;
}

const silence = (count: number) => Array.from({ length: count }, () => blockAt(-100));

describe("block level", () => {
  it.each([
    { name: "digital silence", samples: new Float32Array(BLOCK), db: -100 },
    { name: "no input", samples: null, db: -100 },
    {
      name: "a mean square of exactly 1e-10",
      samples: new Float32Array(BLOCK).fill(1e-5),
      db: -100,
    },
    { name: "a full-scale square wave", samples: blockAt(0), db: 0 },
    { name: "a square wave at -30 dB", samples: blockAt(-30), db: -30 },
  ])("reads $db dB for $name", ({ samples, db }) => {
    expect(blockLevel(samples)).toBeCloseTo(db, 4);
  });
});

describe("voice gate", () => {
  it("opens in the block whose level exactly reaches the threshold", () => {
    const threshold = blockLevel(blockAt(-40));
    expect(gateChanges([...silence(3), blockAt(-40)], threshold)).toEqual([
      { block: 3, open: true },
    ]);
    expect(gateChanges([...silence(3), blockAt(-40.01)], threshold)).toEqual([]);
  });

  it("closes once 300 ms of audio stayed below the threshold, counted in whole blocks", () => {
    // 14400 samples at 48 kHz: the 113th quiet block reaches them.
    const changes = gateChanges([blockAt(-20), ...silence(120)], -50);
    expect(changes).toEqual([
      { block: 0, open: true },
      { block: 113, open: false },
    ]);
  });

  it("restarts the hangover on a louder block within it", () => {
    const changes = gateChanges(
      [blockAt(-20), ...silence(100), blockAt(-30), ...silence(120)],
      -50,
    );
    expect(changes).toEqual([
      { block: 0, open: true },
      { block: 101 + 113, open: false },
    ]);
  });

  it("with the threshold at -100 opens on the first block and never closes", () => {
    expect(gateChanges([null, ...silence(400)], -100)).toEqual([{ block: 0, open: true }]);
  });

  it("counts a block without input as 128 samples of silence", () => {
    const blocks = [blockAt(-20), ...Array.from({ length: 120 }, () => null)];
    expect(gateChanges(blocks, -50)).toContainEqual({ block: 113, open: false });
  });

  it("at 44.1 kHz holds for 13230 samples and reports every 2205", () => {
    const activity = new VoiceActivity(44100, () => {});
    expect(activity.hangover).toBe(13230);
    expect(activity.reportEvery).toBe(2205);
    expect(gateChanges([blockAt(-20), ...silence(120)], -50, 44100)).toContainEqual({
      block: 104,
      open: false,
    });
  });
});

describe("peak reports", () => {
  it("post the loudest block of every 50 ms without drifting, then start again from -100", () => {
    const reports: { block: number; db: number }[] = [];
    let current = 0;
    const activity = new VoiceActivity(48000, (message: AnalysisMessage) => {
      if (typeof message === "number") reports.push({ block: current, db: message });
    });
    const levels = [-60, -10, -30];
    for (current = 0; current < 75; current++) {
      activity.process(current < 19 ? blockAt(levels[current % 3]!) : null, -5);
    }
    // 2400 samples are 18.75 blocks: reports after blocks 18, 37, 56 and 74.
    expect(reports.map((report) => report.block)).toEqual([18, 37, 56, 74]);
    expect(reports[0]!.db).toBeCloseTo(-10, 4);
    expect(reports[1]!.db).toBe(-100);
  });
});
