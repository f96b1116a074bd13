import { useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { channels } from "../../core/channels/channels";
import type { Channel } from "../../core/channels/records";
import { directChats } from "../../core/directChats/directChats";
import { blocks } from "../../core/friends/blocks";
import { friends } from "../../core/friends/friends";
import { useKeyedState, useSession } from "../../core/hooks";
import type { SyncedState } from "../../core/stores/syncedStore";
import { directCalls } from "../../voice/calls/directCalls";
import { roomCalls } from "../../voice/calls/roomCalls";
import { useVoiceSession } from "../../voice/session/VoiceSessionProvider";
import { useChannelList, useOnlineIds } from "../channel/hooks";
import { onlineSet, personStatus, roomCallOf, type PersonStatus } from "./personStatus";

export function useFriends() {
  return useSyncExternalStore(friends.subscribe, friends.friendsState);
}

export function useBlocks() {
  return useSyncExternalStore(blocks.subscribe, blocks.blocksState);
}

export function useDirectChats() {
  return useSyncExternalStore(directChats.subscribe, directChats.directChatsState);
}

export function useSignedInUserId(): string | null {
  const session = useSession();
  return session.status === "signed-in" ? session.user.id : null;
}

const loadingChannels: SyncedState<Channel[]> = { status: "loading", value: [] };

// The signed-in user's channels that the person is in too, watched while the caller shows them.
export function useSharedChannels(userId: string): SyncedState<Channel[]> {
  const [shared, setShared] = useState({ userId, state: loadingChannels });
  useEffect(
    () => channels.watchSharedChannels(userId, (state) => setShared({ userId, state })),
    [userId],
  );
  return shared.userId === userId ? shared.state : loadingChannels;
}

function useRoomCalls() {
  return useSyncExternalStore(roomCalls.subscribe, roomCalls.roomCalls);
}

export function usePersonStatus(userId: string): PersonStatus {
  const voice = useVoiceSession();
  const calls = useRoomCalls();
  const direct = useSyncExternalStore(directCalls.subscribe, directCalls.directCalls);
  const onlineIds = useOnlineIds();
  const channelList = useChannelList().value;
  const selfId = useSignedInUserId();
  // The rooms of the person's call's channel are followed, so that the room can be named.
  useKeyedState(channels.rooms, roomCallOf(calls, userId)?.channelId ?? null);
  return personStatus(userId, {
    selfId,
    onlineIds,
    roomCalls: calls,
    directCalls: direct,
    channels: channelList,
    roomsOf: (channelId) => channels.roomsOf(channelId).value,
    voice,
  });
}

// Who counts as online in member lists.
export function useOnlineSet(): ReadonlySet<string> {
  const onlineIds = useOnlineIds();
  const calls = useRoomCalls();
  return useMemo(() => onlineSet(onlineIds, calls), [onlineIds, calls]);
}
