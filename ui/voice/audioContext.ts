// The one audio context of the UI's own audio work (voice analysis, noise suppressors), shared by
// counting its holders, and the output sample rate it runs at.
import analysisWorkletUrl from "./analysis.worklet.ts?worker&url";

interface SharedRecord {
  readonly context: AudioContext;
  readonly analysisModule: Promise<void>;
  users: number;
}

export interface SharedAudioContext {
  readonly context: AudioContext;
  // Gives the context back; calling it again does nothing.
  readonly release: () => void;
}

let shared: SharedRecord | null = null;
let outputRate: number | null = null;
const rateListeners = new Set<() => void>();

function publishSampleRate(rate: number): void {
  if (rate === outputRate) return;
  outputRate = rate;
  for (const listener of [...rateListeners]) listener();
}

// The sample rate of the default output device, once known; it stays after the context closes.
export function outputSampleRate(): number | null {
  return outputRate;
}

export function subscribeOutputSampleRate(listener: () => void): () => void {
  rateListeners.add(listener);
  return () => rateListeners.delete(listener);
}

export function probeSampleRate(): void {
  if (shared) {
    publishSampleRate(shared.context.sampleRate);
    return;
  }
  try {
    const probe = new AudioContext({ latencyHint: "interactive" });
    publishSampleRate(probe.sampleRate);
    probe.close().catch(() => {});
  } catch {
    // No audio here: the rate stays unknown.
  }
}

function resumeQuietly(context: AudioContext): void {
  if (context.state === "closed") return;
  context.resume().catch(() => {});
}

// The webview may refuse to start audio before the user has touched the page.
function resumeOnNextInteraction(context: AudioContext): void {
  resumeQuietly(context);
  const again = () => resumeQuietly(context);
  window.addEventListener("pointerdown", again, { once: true, capture: true });
  window.addEventListener("keydown", again, { once: true, capture: true });
}

export async function openSharedAudioContext(): Promise<SharedAudioContext> {
  if (!shared) {
    const context = new AudioContext({ latencyHint: "interactive" });
    const analysisModule = context.audioWorklet.addModule(analysisWorkletUrl);
    analysisModule.catch(() => {});
    publishSampleRate(context.sampleRate);
    shared = { context, analysisModule, users: 0 };
  }
  const record = shared;
  record.users += 1;
  let released = false;
  const release = () => {
    if (released) return;
    released = true;
    record.users -= 1;
    if (record.users === 0) {
      if (shared === record) shared = null;
      record.context.close().catch(() => {});
    }
  };

  try {
    await record.analysisModule;
  } catch (error) {
    release();
    throw error;
  }
  if (record.context.state !== "running") resumeOnNextInteraction(record.context);
  return { context: record.context, release };
}

export function resumeSharedAudioContext(): void {
  if (shared && shared.context.state === "suspended") resumeQuietly(shared.context);
}
