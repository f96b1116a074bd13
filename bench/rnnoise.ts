// CPU time of the "quib-rnnoise" worklet per 128-sample render block in Chromium, at 48 and
// 44.1 kHz, beside the CPU time of native RNNoise from the same sources in the same run, as a
// ratio to native for the same stretch of audio. CPU time rather than wall-clock time, so that
// other work on a shared machine counts as little as it can.
// The worklet's time per block is the slope between a short and a long offline rendering of
// noise with the node, less the same slope without it: the module's compilation, the context's
// set-up and the rendering of the graph itself drop out.
// Also checks that the worklet's output at 48 kHz equals native RNNoise's within 1e-4.
// Run by bench/rnnoise.sh.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { launchChromium } from "../e2e/lib/chromium";
import { mix, noise, speech } from "../e2e/lib/sounds";
import {
  audioFlags,
  denoiseNatively,
  fromBase64,
  nativeRnnoise,
  openVoicePage,
  startVoicePageServer,
  toBase64,
} from "../e2e/lib/voicePage";

const BLOCK = 128;
const FRAME = 480;
const SHORT_SECONDS = 5;
const LONG_SECONDS = 65;
const RUNS = 7;
// The framer's 448 samples and RNNoise's own frame.
const SUPPRESSOR_LAG = 448 + 480;
const GOALS = { 48000: 1.1, 44100: 1.25 } as const;
const sentence =
  "The birch canoe slid on the smooth planks. Glue the sheet to the dark blue background.";

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

const load = () =>
  loadavg()
    .map((value) => value.toFixed(1))
    .join(", ");

// Seconds of CPU time that the browser's renderer processes have used so far.
async function rendererCpuSeconds(browser: Browser): Promise<number> {
  const session = await browser.newBrowserCDPSession();
  const { processInfo } = (await session.send("SystemInfo.getProcessInfo")) as {
    processInfo: { type: string; cpuTime: number }[];
  };
  await session.detach();
  return processInfo.filter((p) => p.type === "renderer").reduce((sum, p) => sum + p.cpuTime, 0);
}

// Milliseconds of renderer CPU time per render block that the node adds.
async function workletBlockMs(browser: Browser, page: Page, rate: number): Promise<number> {
  const cpu = async (seconds: number, withNode: boolean) => {
    const before = await rendererCpuSeconds(browser);
    await page.evaluate(([r, s, w]) => window.quibVoice.renderNoise(r, s, w), [
      rate,
      seconds,
      withNode,
    ] as const);
    return (await rendererCpuSeconds(browser)) - before;
  };
  const slope = async (withNode: boolean) =>
    (await cpu(LONG_SECONDS, withNode)) - (await cpu(SHORT_SECONDS, withNode));
  const blocks = ((LONG_SECONDS - SHORT_SECONDS) * rate) / BLOCK;
  return (((await slope(true)) - (await slope(false))) * 1000) / blocks;
}

// Median of a few runs of native RNNoise, in milliseconds of CPU per frame.
function nativeFrameMs(frames: number): number {
  const runs = Array.from({ length: 3 }, () =>
    Number(execFileSync(nativeRnnoise(), ["--bench", String(frames)], { encoding: "utf8" })),
  );
  return median(runs) / 1e6;
}

console.log(`load average at start: ${load()}`);
const server = await startVoicePageServer();
const browser = await launchChromium({ args: audioFlags });
try {
  const page = await openVoicePage(await browser.newContext(), server);
  await equalsNative(page);
  // One rendering first, so that the page and the worklet's code are warm.
  await page.evaluate(() => window.quibVoice.renderNoise(48000, 2, true));
  const ratios: string[] = [];
  for (const rate of [48000, 44100] as const) {
    // Native RNNoise is measured next to each run of the worklet, and the ratio taken per pair,
    // so that a machine that gets busier or quieter during the benchmark moves both alike.
    const pairs: { blockMs: number; nativeMs: number; ratio: number }[] = [];
    const realTimeMs = (BLOCK / rate) * 1000;
    for (let run = 0; run < RUNS; run++) {
      const nativeMs = nativeFrameMs(1000);
      const blockMs = await workletBlockMs(browser, page, rate);
      // Native time for the same stretch of audio: a block's share of a 10 ms frame.
      pairs.push({ blockMs, nativeMs, ratio: blockMs / ((nativeMs * realTimeMs) / 10) });
    }
    const blockMs = median(pairs.map((p) => p.blockMs));
    const nativeMs = median(pairs.map((p) => p.nativeMs));
    const ratio = median(pairs.map((p) => p.ratio));
    const goal = GOALS[rate];
    console.log(
      `at ${rate} Hz: worklet ${(blockMs * 1000).toFixed(1)} µs of CPU per ${BLOCK}-sample block` +
        ` (${((blockMs / realTimeMs) * 100).toFixed(2)} % of real time),` +
        ` native ${(nativeMs * 1000).toFixed(1)} µs per ${FRAME}-sample frame;` +
        ` ratios per run ${pairs.map((p) => p.ratio.toFixed(2)).join(", ")}`,
    );
    ratios.push(
      `worklet / native at ${rate} Hz: ${ratio.toFixed(2)}× (goal ≤ ${goal.toFixed(2)}×, ${ratio <= goal ? "met" : "NOT met"})`,
    );
  }
  for (const line of ratios) console.log(line);
  console.log(`load average at end: ${load()}`);
  await pesqFigures(page);
} finally {
  await browser.close();
  await server.close();
}

// The worklet at 48 kHz against native RNNoise on the same noisy speech, after the framer's delay.
async function equalsNative(page: Page): Promise<void> {
  const clean = speech(sentence, 48000);
  const { noisy } = mix(clean, noise("pinknoise", clean.length, 48000), 0);
  const worklet = fromBase64(
    await page.evaluate(([d, r]) => window.quibVoice.renderRnnoise(d, r), [
      toBase64(noisy),
      48000,
    ] as const),
  );
  const native = denoiseNatively(noisy);
  let worst = 0;
  for (let i = 0; i + 448 < worklet.length && i < native.length; i++)
    worst = Math.max(worst, Math.abs(worklet[i + 448]! - native[i]!));
  console.log(
    `output at 48000 Hz against native: largest difference ${worst.toExponential(2)} (${worst < 1e-4 ? "within" : "NOT within"} 1e-4)`,
  );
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
    const clean = speech(sentence, 48000);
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
