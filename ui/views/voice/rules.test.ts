import { describe, expect, it } from "vitest";
import type { DirectInCall, RoomInCall, VoiceStatus } from "../../voice/session/voiceSession";
import { noticeLook, placeLine, statusText, talkState, talkTexts, type TalkState } from "./rules";

const room: RoomInCall = {
  channelId: "c1",
  roomId: "r1",
  name: "Lounge",
  place: "Guild",
  path: "/channels/c1/voice/r1",
};
const direct = (ringing: boolean): DirectInCall => ({
  userId: "u2",
  name: "Bea",
  avatar: null,
  path: "/direct/u2",
  ringing,
});

describe("the talk state", () => {
  const calm = { talking: false, muted: false, deafened: false };
  it.each<[string, VoiceStatus, Partial<typeof calm>, TalkState]>([
    [
      "deafened wins over muted and talking",
      "connected",
      { deafened: true, muted: true, talking: true },
      "deafened",
    ],
    ["muted wins over talking", "connected", { muted: true, talking: true }, "muted"],
    ["muted also outside a call", "idle", { muted: true }, "muted"],
    ["talking while connected", "connected", { talking: true }, "transmitting"],
    ["talking while reconnecting", "reconnecting", { talking: true }, "transmitting"],
    ["silent in a call", "connected", {}, "ready"],
    ["talking while joining is not a call yet", "joining", { talking: true }, "idle"],
    ["no call", "idle", {}, "idle"],
  ])("%s", (_, status, flags, expected) => {
    expect(talkState({ status, ...calm, ...flags })).toBe(expected);
  });
});

describe("the talk title and hint", () => {
  it.each<[TalkState, string, string]>([
    ["transmitting", "Transmitting", "Release F8 to stop"],
    ["muted", "Microphone muted", "Unmute to talk"],
    ["deafened", "Deafened", "Undeafen to hear and talk"],
    ["ready", "Push-to-talk", "Hold F8 · works while a game has focus"],
    ["idle", "Push-to-talk", "Works while a game has focus"],
  ])("push-to-talk with the global reach, %s", (state, title, hint) => {
    expect(talkTexts(state, "push-to-talk", "F8", "global")).toEqual({ title, hint });
  });

  it.each<[TalkState, string]>([
    ["ready", "Hold F8 · works while Quib's window has focus"],
    ["idle", "Works while Quib's window has focus"],
    ["transmitting", "Release F8 to stop"],
  ])("push-to-talk heard only in Quib's window, %s", (state, hint) => {
    expect(talkTexts(state, "push-to-talk", "F8", "window").hint).toBe(hint);
  });

  it.each<[TalkState, string, string]>([
    ["transmitting", "Transmitting", "Your voice opens the microphone"],
    ["muted", "Microphone muted", "Unmute to talk"],
    ["deafened", "Deafened", "Undeafen to hear and talk"],
    ["ready", "Voice activation", "Works while a game has focus"],
    ["idle", "Voice activation", "Works while a game has focus"],
  ])("voice activation, %s, whatever the key's reach", (state, title, hint) => {
    expect(talkTexts(state, "voice-activation", "F8", "window")).toEqual({ title, hint });
  });
});

describe("the status text and the place line", () => {
  it.each<[string, Parameters<typeof statusText>[0], string, string | null]>([
    ["room, joining", { room, direct: null, status: "joining" }, "Joining Lounge", "Joining…"],
    [
      "room, connected",
      { room, direct: null, status: "connected" },
      "Connected to Lounge",
      "Guild",
    ],
    [
      "room, reconnecting",
      { room, direct: null, status: "reconnecting" },
      "Connection to Lounge lost, reconnecting",
      "Reconnecting…",
    ],
    [
      "direct, placed, joining",
      { room: null, direct: direct(true), status: "joining" },
      "",
      "Calling…",
    ],
    [
      "direct, placed, at the media server",
      { room: null, direct: direct(true), status: "connected" },
      "Calling Bea",
      "Calling…",
    ],
    [
      "direct, ringing and reconnecting",
      { room: null, direct: direct(true), status: "reconnecting" },
      "Connection to the call with Bea lost, reconnecting",
      "Reconnecting…",
    ],
    [
      "direct, answered, joining",
      { room: null, direct: direct(false), status: "joining" },
      "Joining the call with Bea",
      "Joining…",
    ],
    [
      "direct, answered",
      { room: null, direct: direct(false), status: "connected" },
      "In a call with Bea",
      "Direct call",
    ],
    ["no call", { room: null, direct: null, status: "idle" }, "", null],
  ])("%s", (_, value, status, line) => {
    expect(statusText(value)).toBe(status);
    expect(placeLine(value)).toBe(line);
  });
});

describe("the notice's look", () => {
  it.each([
    ["ending", { tone: "neutral", role: "status", fades: true }],
    ["missed", { tone: "neutral", role: "status", fades: false }],
    ["failure", { tone: "danger", role: "alert", fades: false }],
  ] as const)("%s", (kind, look) => {
    expect(noticeLook(kind)).toEqual(look);
  });
});
