// What member rows, friend rows, the direct chat header and the profile say about a person's
// presence and calls: worked out from presence, the room and direct calls, and the voice session.
import type { Channel, Room } from "../../core/channels/records";
import type { DirectCallList } from "../../voice/calls/directCalls";
import type { RoomCall } from "../../voice/calls/records";
import type { RoomCallMap } from "../../voice/calls/roomCalls";
import type { VoiceSessionValue } from "../../voice/session/voiceSession";

export interface CallPlace {
  channelId: string;
  channelName: string;
  roomId: string;
  roomName: string;
  // The person is someone else, and the signed-in user is in that room too.
  withMe: boolean;
}

export interface PersonStatus {
  // An answered direct call with the person.
  directCall: boolean;
  // Only for a room the user can see: its channel and room are both in the user's lists.
  call: CallPlace | null;
  online: boolean;
}

export interface PersonStatusSources {
  selfId: string | null;
  onlineIds: ReadonlySet<string>;
  roomCalls: RoomCallMap;
  directCalls: DirectCallList;
  channels: readonly Channel[];
  roomsOf: (channelId: string) => readonly Room[];
  voice: Pick<VoiceSessionValue, "room">;
}

// A person is in one room call at a time.
export function roomCallOf(calls: RoomCallMap, userId: string): RoomCall | null {
  for (const call of calls.values()) if (call.userIds.includes(userId)) return call;
  return null;
}

function callPlace(call: RoomCall, userId: string, from: PersonStatusSources): CallPlace | null {
  const channel = from.channels.find((entry) => entry.id === call.channelId);
  const room = from.roomsOf(call.channelId).find((entry) => entry.id === call.roomId);
  if (!channel || !room) return null;
  const { selfId, voice } = from;
  const userHere =
    (voice.room?.channelId === call.channelId && voice.room.roomId === call.roomId) ||
    (selfId !== null && call.userIds.includes(selfId));
  return {
    channelId: channel.id,
    channelName: channel.name,
    roomId: room.id,
    roomName: room.name,
    withMe: userId !== selfId && userHere,
  };
}

export function personStatus(userId: string, from: PersonStatusSources): PersonStatus {
  const directCall = from.directCalls.some(
    (entry) => entry.user.id === userId && entry.answeredAt !== null,
  );
  const roomCall = roomCallOf(from.roomCalls, userId);
  const call = roomCall && callPlace(roomCall, userId, from);
  return {
    directCall,
    call,
    online: call !== null || from.onlineIds.has(userId) || roomCall !== null || directCall,
  };
}

// Presence says nothing of people in calls, so everyone in a room call counts as online.
export function onlineSet(onlineIds: ReadonlySet<string>, calls: RoomCallMap): ReadonlySet<string> {
  const united = new Set(onlineIds);
  for (const call of calls.values()) for (const id of call.userIds) united.add(id);
  return united;
}

export interface StatusText {
  text: string;
  icon: "call" | "voiceRoom" | null;
}

// The channel shown is left out of a room's place; null as shown channel always names it.
export function statusText(status: PersonStatus, shownChannelId: string | null): StatusText {
  if (status.directCall) return { text: "In a call with you", icon: "call" };
  const { call } = status;
  if (call) {
    const place = call.channelId === shownChannelId ? "" : ` · ${call.channelName}`;
    return { text: `In ${call.roomName}${place}`, icon: "voiceRoom" };
  }
  return { text: status.online ? "Online" : "Offline", icon: null };
}

// The voice session's direct call is with the person, ringing or answered: leaving ends it.
export function inDirectCallWith(
  voice: Pick<VoiceSessionValue, "direct">,
  userId: string,
): boolean {
  return voice.direct?.userId === userId;
}
