// Who is in a voice room. While the user is in its call, the voice session knows, and who speaks;
// otherwise the room call's user ids stand for the channel's members, and nobody is known to speak.
import { useSyncExternalStore } from "react";
import type { Member } from "../../core/channels/records";
import { useBlockedIds, useSession } from "../../core/hooks";
import { roomCalls } from "../../voice/calls/roomCalls";
import type { SpeakingSet } from "../../voice/session/speakingSet";
import { useVoiceSession } from "../../voice/session/VoiceSessionProvider";
import type { VoiceSessionValue } from "../../voice/session/voiceSession";
import { useMembers } from "../channel/hooks";
import { avatarSource, displayName } from "../channel/summary";
import { inCall } from "./rules";

export interface RoomPerson {
  id: string;
  name: string;
  avatar: string | null;
  self: boolean;
  blocked: boolean;
  muted: boolean;
}

export interface RoomPeople {
  people: readonly RoomPerson[];
  speaking: SpeakingSet | null;
}

export interface RoomPeopleSources {
  voice: Pick<VoiceSessionValue, "room" | "status" | "people" | "speaking" | "muted" | "deafened">;
  callUserIds: readonly string[];
  members: readonly Member[];
  selfId: string | null;
  blocked: ReadonlySet<string>;
}

// The voice session's room target is the room, joining or further on.
export function targetsRoom(
  voice: Pick<VoiceSessionValue, "room">,
  channelId: string,
  roomId: string,
): boolean {
  return voice.room?.channelId === channelId && voice.room.roomId === roomId;
}

export function roomPeople(channelId: string, roomId: string, from: RoomPeopleSources): RoomPeople {
  const { voice } = from;
  if (targetsRoom(voice, channelId, roomId) && inCall(voice)) {
    const selfMuted = voice.muted || voice.deafened;
    return {
      people: voice.people.map((person) => ({ ...person, muted: person.self && selfMuted })),
      speaking: voice.speaking,
    };
  }
  const byId = new Map(from.members.map((member) => [member.user.id, member.user]));
  const people = from.callUserIds.flatMap((id): RoomPerson[] => {
    const user = byId.get(id);
    if (!user) return [];
    return [
      {
        id,
        name: displayName(user),
        avatar: avatarSource(user),
        self: id === from.selfId,
        blocked: from.blocked.has(id),
        muted: false,
      },
    ];
  });
  return { people, speaking: null };
}

export function useRoomPeople(channelId: string, roomId: string): RoomPeople {
  const voice = useVoiceSession();
  const calls = useSyncExternalStore(roomCalls.subscribe, roomCalls.roomCalls);
  const members = useMembers(channelId).value;
  const session = useSession();
  const blocked = useBlockedIds();
  return roomPeople(channelId, roomId, {
    voice,
    callUserIds: calls.get(roomId)?.userIds ?? [],
    members,
    selfId: session.status === "signed-in" ? session.user.id : null,
    blocked,
  });
}
