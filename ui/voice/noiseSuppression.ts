// Noise suppression modes, their texts, the capture constraints, and the loading of a suppressor
// into the shared audio context.
import { isInHost } from "../core/host";
import { openSharedAudioContext } from "./audioContext";
import { FRAME, MODEL_RATE, RNNOISE_DELAY, frameLengthAt, framerDelay } from "./framer";
import { resamplerHalfLength } from "./resampler";
import { NoiseSuppressionUnavailable, type UnavailableReason } from "./unavailable";

export { NoiseSuppressionUnavailable, type UnavailableReason } from "./unavailable";

export type NoiseSuppressionMode = "off" | "basic" | "standard";
export type EngineMode = Exclude<NoiseSuppressionMode, "off" | "basic">;

export const noiseSuppressionModes: readonly NoiseSuppressionMode[] = ["off", "basic", "standard"];
export const DEFAULT_NOISE_SUPPRESSION: NoiseSuppressionMode = "basic";
export const READY_TIMEOUT_MS = 10_000;

export function isEngineMode(mode: NoiseSuppressionMode): mode is EngineMode {
  return mode !== "off" && mode !== "basic";
}

export function isBrowserMode(mode: NoiseSuppressionMode): mode is "basic" {
  return mode === "basic";
}

export interface CaptureSettings {
  readonly echoCancellation: boolean;
  readonly noiseSuppression: NoiseSuppressionMode;
}

export function captureConstraints(
  settings: CaptureSettings,
  microphoneId?: string | null,
): MediaTrackConstraints {
  return {
    ...(microphoneId ? { deviceId: { ideal: microphoneId } } : {}),
    echoCancellation: settings.echoCancellation,
    noiseSuppression: isBrowserMode(settings.noiseSuppression),
    autoGainControl: true,
  };
}

// Seconds from the microphone to the suppressor's output at rate R, RNNoise's own delay included.
function standardDelaySeconds(rate: number, frameLength: number): number {
  let seconds = framerDelay(frameLength) / rate;
  if (rate !== MODEL_RATE) {
    seconds +=
      resamplerHalfLength(rate, MODEL_RATE) / rate +
      resamplerHalfLength(MODEL_RATE, rate) / MODEL_RATE;
  }
  return seconds + RNNOISE_DELAY / MODEL_RATE;
}

// About how many milliseconds later others hear the user with "standard": 45 at 48000 Hz.
export function standardDelayEstimate(rate: number): number {
  const frameLength = frameLengthAt(rate);
  if (frameLength === null) return 45;
  const reference = standardDelaySeconds(MODEL_RATE, FRAME);
  return 45 + (standardDelaySeconds(rate, frameLength) - reference) * 1000;
}

export interface ModeTexts {
  readonly label: string;
  readonly delay: string;
  readonly detail: string;
}

// Basic is the web engine's own suppressor: the browser's in a browser, built into the app inside it.
export function modeTexts(
  mode: NoiseSuppressionMode,
  sampleRate: number | null = null,
  inApp: boolean = isInHost(),
): ModeTexts {
  switch (mode) {
    case "off":
      return {
        label: "Off",
        delay: "+0 ms",
        detail: "No noise suppression. Others hear everything your microphone picks up.",
      };
    case "basic":
      return {
        label: "Basic",
        delay: "+0 ms",
        detail: `${inApp ? "Quib's built-in." : "The browser's own."} Removes steady noise such as fans and hum.`,
      };
    case "standard": {
      const ms = Math.round(standardDelayEstimate(sampleRate ?? MODEL_RATE));
      return {
        label: "Standard",
        delay: `+${ms} ms`,
        detail: `Removes fans, hum and most other background noise. Your voice reaches others about ${ms} ms later.`,
      };
    }
  }
}

export function unavailableText(mode: NoiseSuppressionMode, reason: UnavailableReason): string {
  const { label } = modeTexts(mode);
  switch (reason) {
    case "rate":
      return `${label} noise suppression cannot run at the sample rate of your default speakers. Set them to 48 kHz, and until then Quib uses Basic.`;
    case "load":
      return `${label} noise suppression could not start, so Quib uses Basic.`;
    case "failed":
      return `${label} noise suppression stopped working, so Quib switched to Basic.`;
  }
}

export function microphonePermissionText(ending?: string): string {
  const base =
    "Quib may not use your microphone. Allow it in the browser or in your system's privacy settings";
  return ending ? `${base}, ${ending}.` : `${base}.`;
}

export interface NoiseSuppressor {
  readonly context: AudioContext;
  // The suppressed audio, one channel.
  readonly output: AudioWorkletNode;
  // Feeds a microphone track into the suppressor in place of the previous one.
  readonly listen: (track: MediaStreamTrack) => void;
  readonly stop: () => void;
}

export interface SuppressionEngine {
  createNode(context: BaseAudioContext): Promise<AudioWorkletNode>;
}

const engines: Record<EngineMode, () => Promise<SuppressionEngine>> = {
  standard: () => import("./rnnoise").then((module) => module.rnnoiseEngine),
};

// The first message decides: "ready", or anything else, a processor error or silence for
// timeoutMs all mean failure.
function whenReady(node: AudioWorkletNode, timeoutMs: number): Promise<void> {
  return new Promise((resolve, reject) => {
    const finish = (error: Error | null) => {
      clearTimeout(timer);
      node.port.removeEventListener("message", onMessage);
      node.removeEventListener("processorerror", onError);
      if (error) reject(error);
      else resolve();
    };
    const onMessage = (event: MessageEvent) =>
      finish(
        event.data === "ready" ? null : new Error(`the suppressor said ${String(event.data)}`),
      );
    const onError = () => finish(new Error("the suppressor's processor failed"));
    const timer = setTimeout(
      () => finish(new Error(`the suppressor was not ready within ${timeoutMs} ms`)),
      timeoutMs,
    );
    node.port.addEventListener("message", onMessage);
    node.addEventListener("processorerror", onError);
    node.port.start();
  });
}

export async function loadNoiseSuppressor(
  mode: EngineMode,
  onFailed: () => void,
): Promise<NoiseSuppressor> {
  let shared;
  try {
    shared = await openSharedAudioContext();
  } catch (cause) {
    throw new NoiseSuppressionUnavailable("load", { cause });
  }
  const { context, release } = shared;

  let node: AudioWorkletNode | null = null;
  try {
    const engine = await engines[mode]();
    node = await engine.createNode(context);
    await whenReady(node, READY_TIMEOUT_MS);
  } catch (cause) {
    node?.disconnect();
    release();
    throw cause instanceof NoiseSuppressionUnavailable
      ? cause
      : new NoiseSuppressionUnavailable("load", { cause });
  }

  const output = node;
  let stopped = false;
  let source: MediaStreamAudioSourceNode | null = null;
  const onMessage = (event: MessageEvent) => {
    if (event.data === "failed" && !stopped) onFailed();
  };
  output.port.addEventListener("message", onMessage);

  return {
    context,
    output,
    listen(track) {
      if (stopped) return;
      source?.disconnect();
      source = context.createMediaStreamSource(new MediaStream([track]));
      source.connect(output);
    },
    stop() {
      if (stopped) return;
      stopped = true;
      source?.disconnect();
      source = null;
      output.port.removeEventListener("message", onMessage);
      output.disconnect();
      release();
    },
  };
}
