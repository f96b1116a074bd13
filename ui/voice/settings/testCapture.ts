// The microphone test of the voice settings: a capture of its own, metered and never sent.
import {
  isEngineMode,
  loadNoiseSuppressor,
  NoiseSuppressionUnavailable,
  type NoiseSuppressionMode,
  type NoiseSuppressor,
  type UnavailableReason,
} from "../noiseSuppression";
import { resumeSharedAudioContext } from "../audioContext";
import { startVoiceAnalysis, type VoiceAnalysis } from "../voiceAnalysis";
import { LEVEL_FLOOR } from "../voiceActivity";

export interface TestCapture {
  // The level in dB of what a call would send: after the suppressor, when one runs.
  readonly level: () => number;
  // The device the capture actually uses; null when the webview does not say.
  readonly deviceId: string | null;
  // Why the chosen suppressor could not run, so the browser's own stands in; null when it runs.
  readonly unavailable: UnavailableReason | null;
  readonly stop: () => void;
}

function stopTracks(stream: MediaStream): void {
  for (const track of stream.getTracks()) track.stop();
}

export async function startTestCapture(
  constraints: MediaTrackConstraints,
  mode: NoiseSuppressionMode,
  onEnded: () => void,
  onSuppressorFailed: () => void,
): Promise<TestCapture> {
  let suppressor: NoiseSuppressor | null = null;
  let unavailable: UnavailableReason | null = null;
  if (isEngineMode(mode)) {
    try {
      suppressor = await loadNoiseSuppressor(mode, onSuppressorFailed);
    } catch (error) {
      unavailable = error instanceof NoiseSuppressionUnavailable ? error.reason : "load";
    }
  }

  // The browser's suppression stays off under a running suppressor and stands in for a missing one.
  const noiseSuppression = suppressor
    ? false
    : unavailable !== null || (constraints.noiseSuppression ?? false);
  let stream: MediaStream;
  try {
    stream = await navigator.mediaDevices.getUserMedia({
      audio: { ...constraints, noiseSuppression },
    });
  } catch (error) {
    suppressor?.stop();
    throw error;
  }
  if (suppressor) resumeSharedAudioContext();

  const track = stream.getAudioTracks()[0];
  if (!track) {
    stopTracks(stream);
    suppressor?.stop();
    throw new DOMException("No microphone", "NotFoundError");
  }

  let analysis: VoiceAnalysis;
  try {
    suppressor?.listen(track);
    analysis = await startVoiceAnalysis(suppressor?.output ?? track, LEVEL_FLOOR, () => {});
  } catch (error) {
    stopTracks(stream);
    suppressor?.stop();
    throw error;
  }

  track.addEventListener("ended", onEnded);
  let stopped = false;
  return {
    level: analysis.level,
    deviceId: track.getSettings().deviceId ?? null,
    unavailable,
    stop() {
      if (stopped) return;
      stopped = true;
      track.removeEventListener("ended", onEnded);
      analysis.stop();
      suppressor?.stop();
      stopTracks(stream);
    },
  };
}
