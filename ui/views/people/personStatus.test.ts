import { describe, expect, it } from "vitest";
import type { Room } from "../../core/channels/records";
import type { DirectCall, RoomCall } from "../../voice/calls/records";
import {
  onlineSet,
  personStatus,
  statusText,
  type PersonStatus,
  type PersonStatusSources,
} from "./personStatus";

const bo = { id: "u2", username: "bo", nickname: null, avatarUrl: null, deleted: false };
const crew = { id: "c1", name: "Crew" };
const band = { id: "c2", name: "Band" };
const rooms: Record<string, Room[]> = {
  c1: [{ id: "v1", channelId: "c1", kind: "voice", name: "Lounge" }],
  c2: [{ id: "v2", channelId: "c2", kind: "voice", name: "Stage" }],
};
const roomCall = (roomId: string, channelId: string, userIds: string[]): RoomCall => ({
  roomId,
  channelId,
  userIds,
});
const directWithBo = (answeredAt: string | null): DirectCall => ({
  id: "d1",
  user: bo,
  direction: "outgoing",
  startedAt: "2026-01-02T10:00:00.000Z",
  ringUntil: "2026-01-02T10:01:00.000Z",
  answeredAt,
});

function sources(extra: Partial<PersonStatusSources> = {}): PersonStatusSources {
  return {
    selfId: "u1",
    onlineIds: new Set(),
    roomCalls: new Map(),
    directCalls: [],
    channels: [crew, band],
    roomsOf: (channelId) => rooms[channelId] ?? [],
    voice: { room: null },
    ...extra,
  };
}
const calls = (...list: RoomCall[]) => new Map(list.map((call) => [call.roomId, call]));
const lounge = { channelId: "c1", channelName: "Crew", roomId: "v1", roomName: "Lounge" };
const inLounge = { room: { channelId: "c1", roomId: "v1", name: "Lounge", place: "", path: "" } };

describe("person status", () => {
  const cases: Array<{
    name: string;
    userId?: string;
    from: Partial<PersonStatusSources>;
    status: PersonStatus;
  }> = [
    {
      name: "offline without presence or calls",
      from: {},
      status: { directCall: false, call: null, online: false },
    },
    {
      name: "online by presence",
      from: { onlineIds: new Set(["u2"]) },
      status: { directCall: false, call: null, online: true },
    },
    {
      name: "a ringing direct call is no direct call yet",
      from: { directCalls: [directWithBo(null)] },
      status: { directCall: false, call: null, online: false },
    },
    {
      name: "an answered direct call makes the person online",
      from: { directCalls: [directWithBo("2026-01-02T10:00:05.000Z")] },
      status: { directCall: true, call: null, online: true },
    },
    {
      name: "in a room call the user is not in",
      from: { roomCalls: calls(roomCall("v1", "c1", ["u2"])) },
      status: { directCall: false, call: { ...lounge, withMe: false }, online: true },
    },
    {
      name: "with the user by the call's list",
      from: { roomCalls: calls(roomCall("v1", "c1", ["u1", "u2"])) },
      status: { directCall: false, call: { ...lounge, withMe: true }, online: true },
    },
    {
      name: "with the user by the voice session, before the call's list has them",
      from: { roomCalls: calls(roomCall("v1", "c1", ["u2"])), voice: inLounge },
      status: { directCall: false, call: { ...lounge, withMe: true }, online: true },
    },
    {
      name: "the user is never in a call with themselves",
      userId: "u1",
      from: { roomCalls: calls(roomCall("v1", "c1", ["u1"])), voice: inLounge },
      status: { directCall: false, call: { ...lounge, withMe: false }, online: true },
    },
    {
      name: "a room not in the user's lists shows no place but still counts as online",
      from: { roomCalls: calls(roomCall("v9", "c1", ["u2"])) },
      status: { directCall: false, call: null, online: true },
    },
    {
      name: "a channel not in the user's lists shows no place",
      from: { roomCalls: calls(roomCall("v1", "c1", ["u2"])), channels: [band] },
      status: { directCall: false, call: null, online: true },
    },
  ];
  it.each(cases)("$name", ({ userId = "u2", from, status }) => {
    expect(personStatus(userId, sources(from))).toEqual(status);
  });
});

describe("status text", () => {
  const stage = {
    channelId: "c2",
    channelName: "Band",
    roomId: "v2",
    roomName: "Stage",
    withMe: false,
  };
  const cases: Array<{
    status: PersonStatus;
    shown: string | null;
    text: string;
    icon: string | null;
  }> = [
    {
      status: { directCall: true, call: stage, online: true },
      shown: "c2",
      text: "In a call with you",
      icon: "call",
    },
    {
      status: { directCall: false, call: stage, online: true },
      shown: "c2",
      text: "In Stage",
      icon: "voiceRoom",
    },
    {
      status: { directCall: false, call: stage, online: true },
      shown: "c1",
      text: "In Stage · Band",
      icon: "voiceRoom",
    },
    {
      status: { directCall: false, call: stage, online: true },
      shown: null,
      text: "In Stage · Band",
      icon: "voiceRoom",
    },
    {
      status: { directCall: false, call: null, online: true },
      shown: "c1",
      text: "Online",
      icon: null,
    },
    {
      status: { directCall: false, call: null, online: false },
      shown: "c1",
      text: "Offline",
      icon: null,
    },
  ];
  it.each(cases)("reads $text in channel $shown", ({ status, shown, text, icon }) => {
    expect(statusText(status, shown)).toEqual({ text, icon });
  });
});

describe("online set", () => {
  it("unites presence with everyone in any room call", () => {
    const united = onlineSet(
      new Set(["u1"]),
      calls(roomCall("v1", "c1", ["u2"]), roomCall("v2", "c2", ["u3", "u1"])),
    );
    expect([...united].sort()).toEqual(["u1", "u2", "u3"]);
  });
});
