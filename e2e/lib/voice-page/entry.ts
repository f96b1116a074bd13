/// <reference types="vite/client" />
// The voice audio modules as a test page exposes them, plus helpers that render sound through
// the real worklets in an OfflineAudioContext. Samples cross as base64 of 32-bit floats.
import analysisWorkletUrl from "../../../ui/voice/analysis.worklet.ts?worker&url";
import { openSharedAudioContext } from "../../../ui/voice/audioContext";
import {
  captureConstraints,
  loadNoiseSuppressor,
  type NoiseSuppressionMode,
} from "../../../ui/voice/noiseSuppression";
import { startTestCapture } from "../../../ui/voice/settings/testCapture";
import { playTestSound } from "../../../ui/voice/settings/testSound";
import { startVoiceAnalysis } from "../../../ui/voice/voiceAnalysis";
import { decodeSamples as decode, encodeSamples as encode } from "../pageSamples";

// Loaded the way the loader loads it: as its own chunk.
const engine = () => import("../../../ui/voice/rnnoise").then((module) => module.rnnoiseEngine);

function firstMessage(port: MessagePort): Promise<unknown> {
  return new Promise((resolve) => {
    port.onmessage = (event) => resolve(event.data);
  });
}

function sourceOf(context: BaseAudioContext, samples: Float32Array): AudioBufferSourceNode {
  const buffer = context.createBuffer(1, samples.length, context.sampleRate);
  buffer.copyToChannel(samples as Float32Array<ArrayBuffer>, 0);
  const source = context.createBufferSource();
  source.buffer = buffer;
  return source;
}

// Runs the samples through a "quib-rnnoise" node; gives back as many samples as went in. Empty
// data leaves the node's input unconnected for the given number of samples.
async function renderRnnoise(
  base64: string,
  sampleRate: number,
  unconnectedLength = 0,
): Promise<string> {
  const input = decode(base64);
  const length = input.length || unconnectedLength;
  const context = new OfflineAudioContext({ numberOfChannels: 1, length, sampleRate });
  const node = await (await engine()).createNode(context);
  const answer = firstMessage(node.port);
  node.connect(context.destination);
  if (input.length > 0) {
    const source = sourceOf(context, input);
    source.connect(node);
    source.start();
  }
  const rendered = context.startRendering();
  if ((await answer) !== "ready") throw new Error("the suppressor did not get ready");
  return encode((await rendered).getChannelData(0));
}

// Renders the given seconds of noise, through a "quib-rnnoise" node or straight to the
// destination; the benchmark reads the CPU time that this takes.
async function renderNoise(sampleRate: number, seconds: number, withNode: boolean): Promise<void> {
  const length = Math.round(sampleRate * seconds);
  const noise = new Float32Array(length).map(() => (Math.random() * 2 - 1) * 0.1);
  const context = new OfflineAudioContext({ numberOfChannels: 1, length, sampleRate });
  const source = sourceOf(context, noise);
  if (withNode) {
    const node = await (await engine()).createNode(context);
    const answer = firstMessage(node.port);
    source.connect(node).connect(context.destination);
    source.start();
    const rendered = context.startRendering();
    if ((await answer) !== "ready") throw new Error("the suppressor did not get ready");
    await rendered;
    return;
  }
  source.connect(context.destination);
  source.start();
  await context.startRendering();
}

export interface GateProbe {
  // Messages received by the time rendering reached each probe time, in samples.
  seen: { at: number; messages: unknown[] }[];
  messages: unknown[];
}

// Runs the samples through a "quib-voice-analysis" node, stopping at each of the given sample
// positions long enough for its messages to arrive.
async function probeAnalysis(
  base64: string,
  sampleRate: number,
  threshold: number,
  stops: number[],
): Promise<GateProbe> {
  const input = decode(base64);
  const context = new OfflineAudioContext({
    numberOfChannels: 1,
    length: input.length,
    sampleRate,
  });
  await context.audioWorklet.addModule(analysisWorkletUrl);
  const node = new AudioWorkletNode(context, "quib-voice-analysis", {
    numberOfInputs: 1,
    numberOfOutputs: 0,
    channelCount: 1,
    channelCountMode: "explicit",
    channelInterpretation: "speakers",
    parameterData: { activationLevel: threshold },
  });
  const messages: unknown[] = [];
  node.port.onmessage = (event) => messages.push(event.data);
  const seen: GateProbe["seen"] = [];
  for (const at of stops) {
    context.suspend(at / sampleRate).then(async () => {
      await new Promise((resolve) => setTimeout(resolve, 150));
      seen.push({ at, messages: [...messages] });
      await context.resume();
    });
  }
  const source = sourceOf(context, input);
  source.connect(node);
  source.start();
  await context.startRendering();
  await new Promise((resolve) => setTimeout(resolve, 150));
  return { seen, messages };
}

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

// Runs the microphone test of the voice settings for a while; gives back the highest level it
// showed and what it reported, and whether the microphone was let go after stopping.
async function probeTestCapture(mode: NoiseSuppressionMode, ms: number) {
  const constraints = captureConstraints({ echoCancellation: true, noiseSuppression: mode });
  let ended = false;
  const capture = await startTestCapture(
    constraints,
    mode,
    () => (ended = true),
    () => {},
  );
  let peak = -100;
  for (const end = performance.now() + ms; performance.now() < end; await pause(50)) {
    peak = Math.max(peak, capture.level());
  }
  capture.stop();
  return { peak, deviceId: capture.deviceId, unavailable: capture.unavailable, ended };
}

// Plays the speaker test; gives back how long it took and the name of its failure, if any.
async function timeTestSound(deviceId: string | null) {
  const start = performance.now();
  try {
    await playTestSound(deviceId);
    return { ms: performance.now() - start, failure: null };
  } catch (error) {
    return { ms: performance.now() - start, failure: (error as Error).name };
  }
}

const voice = {
  loadNoiseSuppressor,
  openSharedAudioContext,
  startVoiceAnalysis,
  renderRnnoise,
  renderNoise,
  probeAnalysis,
  probeTestCapture,
  timeTestSound,
};
export type VoicePage = typeof voice;

declare global {
  interface Window {
    quibVoice: VoicePage;
  }
}

window.quibVoice = voice;
