// What the voice views say about the voice session: the talk state with its title and hint, the
// status announced to screen readers, the place line of the dock and how its notice shows.
import type { PushToTalkReach } from "../../core/host";
import type { NoticeKind, VoiceSessionValue } from "../../voice/session/voiceSession";
import type { InputMode } from "../../voice/settings/voiceSettings";

export type TalkState = "deafened" | "muted" | "transmitting" | "ready" | "idle";

type SessionPart<K extends keyof VoiceSessionValue> = Pick<VoiceSessionValue, K>;

export function inCall({ status }: SessionPart<"status">): boolean {
  return status === "connected" || status === "reconnecting";
}

export function talkState(
  value: SessionPart<"status" | "talking" | "muted" | "deafened">,
): TalkState {
  if (value.deafened) return "deafened";
  if (value.muted) return "muted";
  if (!inCall(value)) return "idle";
  return value.talking ? "transmitting" : "ready";
}

export interface TalkTexts {
  readonly title: string;
  readonly hint: string;
}

// The push-to-talk key reaches other programs only with the global reach; voice activation
// needs no key, so its hint does not depend on the reach.
export function talkTexts(
  state: TalkState,
  mode: InputMode,
  key: string,
  reach: PushToTalkReach,
): TalkTexts {
  if (state === "muted") return { title: "Microphone muted", hint: "Unmute to talk" };
  if (state === "deafened") return { title: "Deafened", hint: "Undeafen to hear and talk" };
  if (mode === "voice-activation") {
    return state === "transmitting"
      ? { title: "Transmitting", hint: "Your voice opens the microphone" }
      : { title: "Voice activation", hint: "Works while a game has focus" };
  }
  const focus = reach === "window" ? "Quib's window has focus" : "a game has focus";
  switch (state) {
    case "transmitting":
      return { title: "Transmitting", hint: `Release ${key} to stop` };
    case "ready":
      return { title: "Push-to-talk", hint: `Hold ${key} · works while ${focus}` };
    case "idle":
      return { title: "Push-to-talk", hint: `Works while ${focus}` };
  }
}

// Announced politely; empty while nothing is going on.
export function statusText(value: SessionPart<"status" | "room" | "direct">): string {
  const { status, room, direct } = value;
  if (room) {
    switch (status) {
      case "joining":
        return `Joining ${room.name}`;
      case "connected":
        return `Connected to ${room.name}`;
      case "reconnecting":
        return `Connection to ${room.name} lost, reconnecting`;
      case "idle":
        return "";
    }
  }
  if (direct) {
    switch (status) {
      case "joining":
        return direct.ringing ? "" : `Joining the call with ${direct.name}`;
      case "connected":
        return direct.ringing ? `Calling ${direct.name}` : `In a call with ${direct.name}`;
      case "reconnecting":
        return `Connection to the call with ${direct.name} lost, reconnecting`;
      case "idle":
        return "";
    }
  }
  return "";
}

// The line under the place's name; null without a call.
export function placeLine(value: SessionPart<"status" | "room" | "direct">): string | null {
  const { status, room, direct } = value;
  if (room) {
    if (status === "joining") return "Joining…";
    if (status === "reconnecting") return "Reconnecting…";
    return room.place;
  }
  if (direct) {
    if (status === "reconnecting") return "Reconnecting…";
    if (direct.ringing) return "Calling…";
    if (status === "joining") return "Joining…";
    return "Direct call";
  }
  return null;
}

// How long an ending's notice stays, counted while the pointer and the focus are elsewhere.
export const NOTICE_FADE_MS = 5000;

export interface NoticeLook {
  readonly tone: "neutral" | "danger";
  readonly role: "status" | "alert";
  readonly fades: boolean;
}

// An ending that is no failure is a quiet line that goes by itself; a missed call waits for the
// user who was away; a failure stays in the danger style until it is dismissed.
const noticeLooks: Readonly<Record<NoticeKind, NoticeLook>> = {
  ending: { tone: "neutral", role: "status", fades: true },
  missed: { tone: "neutral", role: "status", fades: false },
  failure: { tone: "danger", role: "alert", fades: false },
};

export function noticeLook(kind: NoticeKind): NoticeLook {
  return noticeLooks[kind];
}
