import { useEffect, useState, useSyncExternalStore } from "react";
import { channels } from "../../core/channels/channels";
import type { Channel } from "../../core/channels/records";
import { directChats } from "../../core/directChats/directChats";
import { blocks } from "../../core/friends/blocks";
import { friends } from "../../core/friends/friends";
import { useSession } from "../../core/hooks";
import type { SyncedState } from "../../core/stores/syncedStore";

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
