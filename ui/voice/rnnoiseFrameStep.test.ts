import { execFileSync } from "node:child_process";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { FRAME } from "./framer";
import { createRnnoiseFrameStep } from "./rnnoiseFrameStep";
import { loadRnnoise } from "../test/rnnoiseModule";

function denoiseNatively(samples: Float32Array): Float32Array {
  const build = fileURLToPath(new URL("../rnnoise/build.sh", import.meta.url));
  execFileSync("bash", [build, "native"], { stdio: "inherit" });
  const frames = fileURLToPath(new URL("../../build/rnnoise/frames", import.meta.url));
  const output = execFileSync(frames, [], { input: Buffer.from(samples.buffer) });
  return new Float32Array(output.buffer, output.byteOffset, output.byteLength / 4);
}

// Two seconds of a voiced-like tone with harmonics over noise, at levels from faint to near full
// scale, with a stretch of silence (where RNNoise skips its network) and noise alone after it.
function fixture(): Float32Array {
  const samples = new Float32Array(200 * FRAME);
  let seed = 1;
  for (let n = 0; n < samples.length; n++) {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    const white = (seed >>> 8) / 2 ** 24 - 0.5;
    const frame = Math.floor(n / FRAME);
    const level = [0.001, 0.05, 0.3, 0.9][Math.floor(frame / 25) % 4]!;
    const pitch = 110 + 60 * Math.sin((2 * Math.PI * n) / 48000);
    let tone = 0;
    for (let h = 1; h <= 5; h++) tone += Math.sin((2 * Math.PI * pitch * h * n) / 48000) / h;
    if (frame >= 120 && frame < 140) samples[n] = 0;
    else if (frame >= 140) samples[n] = 0.2 * white;
    else samples[n] = level * (0.4 * tone + 0.3 * white);
  }
  return samples;
}

describe("RNNoise's WebAssembly frame step", () => {
  it("gives native RNNoise's samples exactly, frame by frame", () => {
    const input = fixture();
    const native = denoiseNatively(input);
    const step = createRnnoiseFrameStep(loadRnnoise());
    const output = new Float32Array(FRAME);
    let differing = 0;
    let worst = 0;
    for (let start = 0; start < input.length; start += FRAME) {
      step(input.subarray(start, start + FRAME), output);
      for (let i = 0; i < FRAME; i++) {
        const difference = Math.abs(output[i]! - native[start + i]!);
        if (difference > 0) differing++;
        worst = Math.max(worst, difference);
      }
    }
    expect(native.length).toBe(input.length);
    expect({ differing, worst }).toEqual({ differing: 0, worst: 0 });
  });
});
