// The rings as a test page offers them: a ring's graph rendered offline, and live rings whose
// audio elements and contexts the page keeps so that a test can see where the sound went.
import { scheduleRing, startRing, type RingKind } from "../../../ui/voice/notices/rings";
import { encodeSamples } from "../pageSamples";

const played: HTMLMediaElement[] = [];
const contexts: AudioContext[] = [];

const nativePlay = HTMLMediaElement.prototype.play;
HTMLMediaElement.prototype.play = function (this: HTMLMediaElement) {
  played.push(this);
  return nativePlay.call(this);
};
const NativeAudioContext = window.AudioContext;
window.AudioContext = class extends NativeAudioContext {
  constructor(options?: AudioContextOptions) {
    super(options);
    contexts.push(this);
  }
};

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

// The ring's graph rendered for its seconds and 1.5 s more; base64 of 32-bit float samples.
async function renderRing(kind: RingKind, seconds: number, sampleRate: number): Promise<string> {
  const length = Math.round((Math.max(seconds, 0) + 1.5) * sampleRate);
  const context = new OfflineAudioContext({ numberOfChannels: 1, length, sampleRate });
  scheduleRing(context, context.destination, kind, seconds);
  return encodeSamples((await context.startRendering()).getChannelData(0));
}

export interface ElementState {
  sinkId: string;
  paused: boolean;
  hasStream: boolean;
  currentTime: number;
}

function stateOf(element: HTMLMediaElement | undefined): ElementState | null {
  if (!element) return null;
  return {
    sinkId: element.sinkId,
    paused: element.paused,
    hasStream: element.srcObject !== null,
    currentTime: element.currentTime,
  };
}

export interface LiveRing {
  // The states of the audio contexts it made, and how many elements it played, after the stop.
  contexts: AudioContextState[];
  played: number;
  // Its element while it rang (after waitMs) and after it was stopped.
  ringing: ElementState | null;
  ringingContexts: AudioContextState[];
  stopped: ElementState | null;
}

// Starts a ring on a device, stops it after waitMs (at once for 0) and tells what happened.
async function liveRing(
  kind: RingKind,
  seconds: number,
  deviceId: string,
  waitMs: number,
): Promise<LiveRing> {
  played.length = 0;
  contexts.length = 0;
  const stop = startRing(kind, seconds, deviceId);
  let ringing: ElementState | null = null;
  let ringingContexts: AudioContextState[] = [];
  if (waitMs > 0) {
    await pause(waitMs);
    ringing = stateOf(played[0]);
    ringingContexts = contexts.map((context) => context.state);
  }
  stop();
  await pause(300);
  return {
    contexts: contexts.map((context) => context.state),
    played: played.length,
    ringing,
    ringingContexts,
    stopped: stateOf(played[0]),
  };
}

// Output devices the browser offers.
async function outputIds(): Promise<string[]> {
  const devices = await navigator.mediaDevices.enumerateDevices();
  return devices.filter((device) => device.kind === "audiooutput").map((d) => d.deviceId);
}

const rings = { renderRing, liveRing, outputIds };
export type RingPage = typeof rings;

declare global {
  interface Window {
    quibRings: RingPage;
  }
}

window.quibRings = rings;
