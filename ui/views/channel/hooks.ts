import { useSyncExternalStore } from "react";
import { channels } from "../../core/channels/channels";
import type { Member } from "../../core/channels/records";
import { useKeyedState } from "../../core/hooks";
import { presence } from "../../core/presence";
import type { SyncedState } from "../../core/stores/syncedStore";
import { unread } from "../../core/unread";

export function useChannelList() {
  return useSyncExternalStore(channels.subscribeChannels, channels.channelsState);
}

export function useUnreadRooms() {
  return useSyncExternalStore(unread.subscribe, unread.snapshot).value;
}

export function useOnlineIds(): ReadonlySet<string> {
  return useSyncExternalStore(presence.subscribe, presence.snapshot).value;
}

export function useRooms(channelId: string) {
  return useKeyedState(channels.rooms, channelId);
}

export function useMembers(channelId: string): SyncedState<Member[]> {
  return useKeyedState(channels.members, channelId);
}

// Until the members have loaded, the user is no admin.
export function useIsAdmin(channelId: string): boolean {
  const members = useMembers(channelId);
  return channels.myRole(members.value) === "admin";
}
