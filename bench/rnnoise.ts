// Time of the "quib-rnnoise" worklet per 128-sample render block in Chromium, at 48 and 44.1 kHz,
// as a share of the block's real-time length, beside native RNNoise on the same machine.
// The time is that of offline rendering with the node, less the same rendering without it.
// Run by bench/rnnoise.sh.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { launchChromium } from "../e2e/lib/chromium";
import { mix, noise, speech } from "../e2e/lib/sounds";
import {
  audioFlags,
  fromBase64,
  nativeRnnoise,
  openVoicePage,
  startVoicePageServer,
  toBase64,
} from "../e2e/lib/voicePage";

const BLOCK = 128;
const FRAME = 480;
const SECONDS = 20;
const RUNS = 5;
// The framer's 448 samples and RNNoise's own frame.
const SUPPRESSOR_LAG = 448 + 480;

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

const nativeFrameMs = median(
  Array.from(
    { length: RUNS },
    () => Number(execFileSync(nativeRnnoise(), ["--bench", "4000"], { encoding: "utf8" })) / 1e6,
  ),
);

const server = await startVoicePageServer();
const browser = await launchChromium({ args: audioFlags });
try {
  const page = await openVoicePage(await browser.newContext(), server);
  console.log(
    `native RNNoise: ${(nativeFrameMs * 1000).toFixed(1)} µs per ${FRAME}-sample frame (${((nativeFrameMs / 10) * 100).toFixed(2)} % of real time)`,
  );
  for (const [rate, goal] of [
    [48000, 1.5],
    [44100, 2.5],
  ] as const) {
    const runs: number[] = [];
    for (let run = 0; run < RUNS; run++) {
      runs.push(
        await page.evaluate(([r, s]) => window.quibVoice.timeRnnoise(r, s), [
          rate,
          SECONDS,
        ] as const),
      );
    }
    const blockMs = median(runs);
    const realTimeMs = (BLOCK / rate) * 1000;
    const share = (blockMs / realTimeMs) * 100;
    // Native time for the same stretch of audio: a block's share of a 10 ms frame.
    const nativeBlockMs = (nativeFrameMs * realTimeMs) / 10;
    console.log(
      `worklet at ${rate} Hz: ${(blockMs * 1000).toFixed(1)} µs per ${BLOCK}-sample block = ${share.toFixed(2)} % of real time` +
        ` (goal ≤ ${goal} %${share <= goal ? ", met" : ", NOT met"}); ${(blockMs / nativeBlockMs).toFixed(2)}× native`,
    );
  }
  await pesqFigures(page);
} finally {
  await browser.close();
  await server.close();
}

// Wide-band PESQ of noisy and of suppressed speech at 0 and 10 dB SNR, where bench/rnnoise.sh
// could install the PESQ package.
async function pesqFigures(page: Page): Promise<void> {
  const python = process.env.QUIB_PESQ_PYTHON;
  if (!python || !existsSync(python)) {
    console.log("PESQ: skipped (the pesq package could not be installed from PyPI)");
    return;
  }
  const dir = mkdtempSync(join(tmpdir(), "quib-pesq-"));
  try {
    const to16k = (name: string, samples: Float32Array) => {
      const raw = join(dir, `${name}.f32`);
      const out = join(dir, `${name}-16k.f32`);
      writeFileSync(raw, samples);
      const format = ["-t", "raw", "-e", "floating-point", "-b", "32", "-c", "1"];
      execFileSync("sox", [...format, "-r", "48000", raw, ...format, out, "rate", "-v", "16000"]);
      return out;
    };
    const clean = speech(
      "The birch canoe slid on the smooth planks. Glue the sheet to the dark blue background.",
      48000,
    );
    const reference = to16k("clean", clean);
    for (const snr of [0, 10]) {
      const { noisy } = mix(clean, noise("pinknoise", clean.length, 48000), snr);
      const data = await page.evaluate(([d, r]) => window.quibVoice.renderRnnoise(d, r), [
        toBase64(noisy),
        48000,
      ] as const);
      const suppressed = fromBase64(data).slice(SUPPRESSOR_LAG);
      const scores = execFileSync(
        python,
        [
          join(import.meta.dirname, "pesq_score.py"),
          reference,
          to16k(`noisy${snr}`, noisy),
          to16k(`suppressed${snr}`, suppressed),
        ],
        { encoding: "utf8" },
      )
        .trim()
        .split("\n");
      console.log(
        `PESQ (wide band) at ${snr} dB SNR, pink noise: noisy ${scores[0]}, suppressed ${scores[1]}`,
      );
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
