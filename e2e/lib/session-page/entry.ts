// The voice session on a page of its own, served by the service as its UI: a user signs in (or
// registers), the signed-in modules run, and the real voice session is mounted with its provider.
// Tests drive it through `window.quibSession`.
import { createElement, useLayoutEffect, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import * as api from "../../../ui/core/api";
import * as channels from "../../../ui/core/channels/channels";
import * as friends from "../../../ui/core/friends/friends";
import * as realtime from "../../../ui/core/realtime";
import * as session from "../../../ui/core/session";
import { directCalls } from "../../../ui/voice/calls/directCalls";
import { roomCalls } from "../../../ui/voice/calls/roomCalls";
import { saveVoiceSettings, type VoiceSettings } from "../../../ui/voice/settings/voiceSettings";
import type { VoiceSessionValue } from "../../../ui/voice/session/voiceSession";
import {
  useVoiceSession,
  VoiceSessionProvider,
} from "../../../ui/voice/session/VoiceSessionProvider";
import { registerConnected } from "../core-page/registerConnected";
import { createReceivedLevel } from "../receivedLevel";

type Operation =
  | "join"
  | "call"
  | "answer"
  | "decline"
  | "leave"
  | "toggleMute"
  | "toggleDeafen"
  | "changeKey"
  | "openSettings"
  | "dismissNotice";

// The public value without its functions; the speaking set as the ids it holds among the people.
export interface SessionSnapshot extends Omit<
  VoiceSessionValue,
  Operation | "speaking" | "micLevel" | "sentLevel"
> {
  speaking: string[];
  levels: { mic: number; sent: number } | null;
}

export interface SessionPage extends Pick<VoiceSessionValue, Operation> {
  // Registers a fresh user, runs the signed-in modules until the socket is connected and mounts
  // the voice session; gives the user's id.
  register(username: string): Promise<string>;
  value(): SessionSnapshot;
  saveSettings(fields: Partial<VoiceSettings>): void;
  // The power level in dB of all received call audio over the analyser's last 4096 samples.
  receivedLevel(): number;
  // The client core, to set up channels, rooms and friends.
  core: {
    api: typeof api;
    channels: typeof channels;
    friends: typeof friends;
    realtime: typeof realtime;
    session: typeof session;
    directCalls: typeof directCalls;
    roomCalls: typeof roomCalls;
  };
}

declare global {
  interface Window {
    quibSession: SessionPage;
  }
}

let current: VoiceSessionValue | null = null;
const live = (): VoiceSessionValue => {
  if (!current) throw new Error("the voice session is not mounted");
  return current;
};

function Expose(): ReactNode {
  const value = useVoiceSession();
  useLayoutEffect(() => {
    current = value;
  }, [value]);
  return null;
}

const root = createRoot(document.getElementById("root")!);
const mount = () => {
  const userId = session.signedInUserId();
  if (userId === null) {
    current = null;
    root.render(null);
    return;
  }
  root.render(
    createElement(VoiceSessionProvider, { key: userId, children: createElement(Expose) }),
  );
};

function snapshot(value: VoiceSessionValue): SessionSnapshot {
  const {
    speaking,
    micLevel,
    sentLevel,
    join: _join,
    call: _call,
    answer: _answer,
    decline: _decline,
    leave: _leave,
    toggleMute: _toggleMute,
    toggleDeafen: _toggleDeafen,
    changeKey: _changeKey,
    openSettings: _openSettings,
    dismissNotice: _dismissNotice,
    ...data
  } = value;
  return {
    ...data,
    speaking: value.people.filter((person) => speaking.has(person.id)).map((person) => person.id),
    levels: micLevel && sentLevel ? { mic: micLevel(), sent: sentLevel() } : null,
  };
}

const received = createReceivedLevel();

window.quibSession = {
  async register(username) {
    const id = await registerConnected(username);
    session.subscribeSession(mount);
    mount();
    await received.context.resume();
    return id;
  },
  value: () => snapshot(live()),
  join: (channelId, roomId) => live().join(channelId, roomId),
  call: (userId) => live().call(userId),
  answer: () => live().answer(),
  decline: () => live().decline(),
  leave: () => live().leave(),
  toggleMute: () => live().toggleMute(),
  toggleDeafen: () => live().toggleDeafen(),
  changeKey: () => live().changeKey(),
  openSettings: () => live().openSettings(),
  dismissNotice: () => live().dismissNotice(),
  saveSettings: saveVoiceSettings,
  receivedLevel: received.level,
  core: { api, channels, friends, realtime, session, directCalls, roomCalls },
};
