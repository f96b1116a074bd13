// A test page around the real call engine: signs in to the service, asks it for the credential of
// a voice room's call or a direct call and joins the LiveKit room with it, records what the engine
// and the direct calls store report and measures the level of the audio it plays.
import { apiRequest } from "../../../ui/core/api";
import * as session from "../../../ui/core/session";
import { directCalls } from "../../../ui/voice/calls/directCalls";
import {
  isJoinCredential,
  type DirectCall,
  type DirectCallEnded,
  type JoinCredential,
} from "../../../ui/voice/calls/records";
import type { NoiseSuppressionMode } from "../../../ui/voice/noiseSuppression";
import { RNNOISE_PROCESSOR } from "../../../ui/voice/processorNames";
import { runUntilConnected } from "../core-page/registerConnected";
import {
  loadCallEngine,
  type CallHandle,
  type EndReason,
  type Peer,
} from "../../../ui/voice/engine/loadCallEngine";
import { createReceivedLevel } from "../receivedLevel";

export interface CallReport {
  peers: Peer[];
  speaking: string[];
  reconnecting: boolean[];
  ended: EndReason[];
  // "mode reason" for every suppressor that could not run.
  unavailable: string[];
  // One entry per element that plays received audio.
  elements: Array<{ muted: boolean }>;
  // Every direct call end the store told its listeners of.
  directEnded: DirectCallEnded[];
}

export interface CallSettings {
  suppression: NoiseSuppressionMode;
  blocked: string[];
}

export interface CallPage {
  // Joins with a credential made elsewhere.
  join(
    url: string,
    token: string,
    suppression: NoiseSuppressionMode,
    blocked: string[],
  ): Promise<void>;
  // Signs in through the service and runs the signed-in modules until the realtime socket is
  // connected; gives the user's id.
  signIn(username: string, password: string): Promise<string>;
  // Each of these asks the service for the credential and joins with it; gives the milliseconds
  // from the request to the joined call with the microphone published.
  joinRoom(channelId: string, roomId: string, settings: CallSettings): Promise<number>;
  callFriend(userId: string, settings: CallSettings): Promise<number>;
  answerFriend(userId: string, settings: CallSettings): Promise<number>;
  hangUp(userId: string): Promise<void>;
  directCalls(): readonly DirectCall[];
  // The incoming call that rings now, if any.
  ringing(): DirectCall | null;
  report(): CallReport;
  setTalking(talking: boolean): void;
  setBlocked(ids: string[]): void;
  setDeafened(deafened: boolean): void;
  setNoiseSuppression(mode: NoiseSuppressionMode): Promise<void>;
  setMicrophone(deviceId: string): Promise<void>;
  setSpeaker(deviceId: string): Promise<void>;
  // The ids of the webview's microphones and speakers, without the default ones.
  deviceIds(): Promise<{ microphones: string[]; speakers: string[] }>;
  // Tells every running suppressor's owner what its processor posts when RNNoise stops working;
  // gives how many were told.
  failSuppressors(): number;
  leave(): Promise<void>;
  // The power level in dB of everything received over the last 100 ms.
  receivedLevel(): number;
}

declare global {
  interface Window {
    quibCall: CallPage;
  }
}

let handle: CallHandle | null = null;
const report: CallReport = {
  peers: [],
  speaking: [],
  reconnecting: [],
  ended: [],
  unavailable: [],
  elements: [],
  directEnded: [],
};

// Every suppressor node the page makes, so that a test can make them fail.
const suppressorNodes: AudioWorkletNode[] = [];
const NativeWorkletNode = AudioWorkletNode;
window.AudioWorkletNode = class extends NativeWorkletNode {
  constructor(context: BaseAudioContext, name: string, options?: AudioWorkletNodeOptions) {
    super(context, name, options);
    if (name === RNNOISE_PROCESSOR) suppressorNodes.push(this);
  }
};

const received = createReceivedLevel();
const { context } = received;

const live = () => handle ?? Promise.reject(new Error("not in a call"));

async function joinWith(
  ask: () => Promise<JoinCredential>,
  { suppression, blocked }: CallSettings,
): Promise<number> {
  const started = performance.now();
  const credential = await ask();
  const { joinCall } = await loadCallEngine();
  await context.resume();
  handle = await joinCall(
    credential,
    {
      blocked: new Set(blocked),
      capture: { echoCancellation: false, autoGainControl: false },
      suppression,
      speaker: "",
      volumeOf: () => 1,
      activationLevel: -50,
    },
    {
      onPeers: (peers) => (report.peers = peers),
      onSpeaking: (ids) => (report.speaking = [...ids]),
      onReconnecting: (flag) => report.reconnecting.push(flag),
      onEnded: (reason) => report.ended.push(reason),
      onVoice: () => {},
      onSuppressionUnavailable: (mode, reason) => report.unavailable.push(`${mode} ${reason}`),
    },
  );
  return performance.now() - started;
}

async function roomCredential(channelId: string, roomId: string): Promise<JoinCredential> {
  const path = `/api/channels/${encodeURIComponent(channelId)}/rooms/${encodeURIComponent(roomId)}/call`;
  const answer = await apiRequest<unknown>("POST", path);
  if (!isJoinCredential(answer)) throw new TypeError("the service answered without a credential");
  return answer;
}

directCalls.onDirectCallEnded((notice) => report.directEnded.push(notice));

window.quibCall = {
  async signIn(username, password) {
    await session.signIn(username, password);
    return runUntilConnected();
  },
  async join(url, token, suppression, blocked) {
    await joinWith(async () => ({ url, token }), { suppression, blocked });
  },
  joinRoom: (channelId, roomId, settings) =>
    joinWith(() => roomCredential(channelId, roomId), settings),
  callFriend: (userId, settings) => joinWith(() => directCalls.startDirectCall(userId), settings),
  answerFriend: (userId, settings) =>
    joinWith(() => directCalls.answerDirectCall(userId), settings),
  hangUp: (userId) => directCalls.endDirectCall(userId),
  directCalls: () => directCalls.directCalls(),
  ringing: () => directCalls.ringingIncomingCall(directCalls.directCalls(), Date.now()),
  report() {
    report.elements = [...document.querySelectorAll("audio")].map((element) => ({
      muted: element.muted,
    }));
    return report;
  },
  setTalking: (talking) => handle?.setTalking(talking),
  setBlocked: (ids) => handle?.setBlocked(new Set(ids)),
  setDeafened: (deafened) => handle?.setDeafened(deafened),
  setNoiseSuppression: async (mode) => (await live()).setNoiseSuppression(mode),
  setMicrophone: async (deviceId) => (await live()).setMicrophone(deviceId),
  setSpeaker: async (deviceId) => (await live()).setSpeaker(deviceId),
  async deviceIds() {
    const devices = await navigator.mediaDevices.enumerateDevices();
    const ids = (kind: MediaDeviceKind) =>
      devices
        .filter((device) => device.kind === kind && device.deviceId !== "default")
        .map((device) => device.deviceId);
    return { microphones: ids("audioinput"), speakers: ids("audiooutput") };
  },
  failSuppressors() {
    for (const node of suppressorNodes)
      node.port.dispatchEvent(new MessageEvent("message", { data: "failed" }));
    return suppressorNodes.length;
  },
  leave: async () => (await live()).leave(),
  receivedLevel: received.level,
};
