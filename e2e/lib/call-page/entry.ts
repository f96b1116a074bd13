// A test page around the real call engine: joins a LiveKit room, records what the engine reports
// and measures the level of the audio it plays.
import type { NoiseSuppressionMode } from "../../../ui/voice/noiseSuppression";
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
}

export interface CallPage {
  join(
    url: string,
    token: string,
    suppression: NoiseSuppressionMode,
    blocked: string[],
  ): Promise<void>;
  report(): CallReport;
  setTalking(talking: boolean): void;
  setBlocked(ids: string[]): void;
  setDeafened(deafened: boolean): void;
  setNoiseSuppression(mode: NoiseSuppressionMode): Promise<void>;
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
};

const received = createReceivedLevel();
const { context } = received;

const live = () => handle ?? Promise.reject(new Error("not in a call"));

window.quibCall = {
  async join(url, token, suppression, blocked) {
    const { joinCall } = await loadCallEngine();
    await context.resume();
    handle = await joinCall(
      { url, token },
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
  },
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
  leave: async () => (await live()).leave(),
  receivedLevel: received.level,
};
