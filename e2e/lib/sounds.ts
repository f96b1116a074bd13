// Test sounds made at test time: speech by espeak-ng, noise by sox, as 32-bit float mono samples.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

function rawFloats(file: string): Float32Array {
  const bytes = readFileSync(file);
  return new Float32Array(
    bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength),
  );
}

function inTemporaryDir<T>(work: (dir: string) => T): T {
  const dir = mkdtempSync(join(tmpdir(), "quib-sound-"));
  try {
    return work(dir);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// sox output options: headerless mono 32-bit floats, which rawFloats reads back.
const rawMonoFloats = ["-t", "raw", "-e", "floating-point", "-b", "32", "-c", "1"];

// Spoken text at the given rate, peak-normalised to -3 dBFS.
export function speech(text: string, rate: number): Float32Array {
  return inTemporaryDir((dir) => {
    const wav = join(dir, "speech.wav");
    const raw = join(dir, "speech.f32");
    execFileSync("espeak-ng", ["-v", "en", "-s", "150", "-w", wav, text]);
    execFileSync("sox", [
      wav,
      ...rawMonoFloats,
      raw,
      "rate",
      "-v",
      String(rate),
      "gain",
      "-n",
      "-3",
    ]);
    return rawFloats(raw);
  });
}

// Repeatable noise of the given sox kind ("pinknoise", "brownnoise", "whitenoise"), optionally
// through further sox effects.
export function noise(
  kind: string,
  samples: number,
  rate: number,
  effects: string[] = [],
): Float32Array {
  return inTemporaryDir((dir) => {
    const raw = join(dir, "noise.f32");
    execFileSync("sox", [
      "-R",
      "-n",
      "-r",
      String(rate),
      ...rawMonoFloats,
      raw,
      "synth",
      `${samples}s`,
      kind,
      ...effects,
      "gain",
      "-n",
      "-6",
    ]);
    return rawFloats(raw);
  });
}

export function power(samples: Float32Array, from = 0, to = samples.length): number {
  let sum = 0;
  for (let i = from; i < to; i++) sum += samples[i]! * samples[i]!;
  return sum / Math.max(1, to - from);
}

export function decibels(ratio: number): number {
  return 10 * Math.log10(ratio);
}

// Speech plus noise scaled to the given SNR in dB over the whole clip; also the scaled noise.
export function mix(clean: Float32Array, noiseSamples: Float32Array, snrDb: number) {
  const scale = Math.sqrt(power(clean) / power(noiseSamples) / 10 ** (snrDb / 10));
  const scaled = noiseSamples.map((sample) => sample * scale);
  const noisy = clean.map((sample, i) => sample + scaled[i]!);
  return { noisy, noise: scaled };
}

// Appends digital silence.
export function padded(samples: Float32Array, silence: number): Float32Array {
  const result = new Float32Array(samples.length + silence);
  result.set(samples);
  return result;
}
