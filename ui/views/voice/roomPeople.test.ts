import { describe, expect, it } from "vitest";
import type { Member } from "../../core/channels/records";
import { createSpeakingSet } from "../../voice/session/speakingSet";
import type { RoomInCall, VoiceStatus } from "../../voice/session/voiceSession";
import { roomPeople, type RoomPeopleSources } from "./roomPeople";

const user = (id: string, username: string) => ({
  id,
  username,
  nickname: null,
  avatarUrl: null,
  deleted: false,
});
const members: Member[] = [
  { user: user("u1", "ada"), role: "admin" },
  { user: user("u2", "bo"), role: "member" },
];
const speaking = createSpeakingSet({ request: () => 0, cancel: () => {} });
const lounge: RoomInCall = {
  channelId: "c1",
  roomId: "v1",
  name: "Lounge",
  place: "Crew",
  path: "",
};
const stage: RoomInCall = { ...lounge, roomId: "v2", name: "Stage" };

function sources(room: RoomInCall | null, status: VoiceStatus, flags = {}): RoomPeopleSources {
  return {
    voice: {
      room,
      status,
      people: [
        { id: "u1", name: "ada", avatar: null, self: true, blocked: false },
        { id: "u3", name: "cy", avatar: null, self: false, blocked: true },
      ],
      speaking,
      muted: false,
      deafened: false,
      ...flags,
    },
    callUserIds: ["u2", "u9", "u1"],
    members,
    selfId: "u1",
    blocked: new Set(["u2"]),
  };
}

const summary = (from: RoomPeopleSources) => {
  const { people, speaking: set } = roomPeople("c1", "v1", from);
  return {
    people: people.map((person) => [person.id, person.self, person.blocked, person.muted]),
    speaking: set !== null,
  };
};

describe("who is in a voice room", () => {
  const fromSession = [
    ["u1", true, false, false],
    ["u3", false, true, false],
  ];
  const fromStore = [
    ["u2", false, true, false],
    ["u1", true, false, false],
  ];
  it.each([
    ["the user's call, connected", sources(lounge, "connected"), fromSession, true],
    ["the user's call, reconnecting", sources(lounge, "reconnecting"), fromSession, true],
    ["the user's call, still joining", sources(lounge, "joining"), fromStore, false],
    ["the user in another room", sources(stage, "connected"), fromStore, false],
    ["the user in no call", sources(null, "idle"), fromStore, false],
  ])("%s", (_, from, people, hasSpeaking) => {
    expect(summary(from)).toEqual({ people, speaking: hasSpeaking });
  });

  it.each([
    ["muted", { muted: true }],
    ["deafened", { deafened: true }],
  ])("shows the user muted while %s, and nobody else", (_, flags) => {
    expect(summary(sources(lounge, "connected", flags)).people).toEqual([
      ["u1", true, false, true],
      ["u3", false, true, false],
    ]);
  });
});
