import { useMemo, useSyncExternalStore } from "react";
import { channels } from "../../core/channels/channels";
import { roomConversations } from "../../core/conversations/roomConversations";
import { useKeyedState, useSession } from "../../core/hooks";
import { unread } from "../../core/unread";
import { ConversationView, type ConversationReader } from "./ConversationView";
import { useRegistryLog } from "./useRegistryLog";

export interface RoomConversationViewProps {
  channelId: string;
  roomId: string;
  roomName: string;
  channelName: string;
  // Messages of these people are folded away.
  blockedIds?: ReadonlySet<string>;
}

const registry = roomConversations.registry;

const noIds: ReadonlySet<string> = new Set();

function useRoomReadPosition(roomId: string): number | null {
  const unreadState = useSyncExternalStore(unread.subscribe, unread.snapshot);
  return unreadState.value.find((record) => record.roomId === roomId)?.readSeq ?? null;
}

function RoomConversation({
  channelId,
  roomId,
  roomName,
  channelName,
  blockedIds = noIds,
}: RoomConversationViewProps) {
  const { state, log } = useRegistryLog(registry, roomId, channelId);
  const readPosition = useRoomReadPosition(roomId);
  const members = useKeyedState(channels.members, channelId).value;
  const session = useSession();
  const adminIds = useMemo(
    () => new Set((members ?? []).filter((m) => m.role === "admin").map((m) => m.user.id)),
    [members],
  );
  const reader = useMemo<ConversationReader>(
    () => ({
      markRead: (seq) => unread.markRoomRead(channelId, roomId, seq),
      setReading: (reading) => unread.setReadingRoom(reading ? roomId : null),
    }),
    [channelId, roomId],
  );
  const texts = useMemo(
    () => ({
      label: `Messages in ${roomName}`,
      startText: `This is the start of ${roomName} in ${channelName}.`,
      composerLabel: `Message ${roomName}`,
      goneText: "The room is gone, or you are no longer in the channel.",
    }),
    [roomName, channelName],
  );
  return (
    <ConversationView
      state={state}
      log={log}
      readPosition={readPosition}
      reader={reader}
      texts={texts}
      signedInUser={session.status === "signed-in" ? session.user : null}
      adminIds={adminIds}
      blockedIds={blockedIds}
    />
  );
}

// The conversation of one text room, built fresh for each room so that nothing carries over.
export function RoomConversationView(props: RoomConversationViewProps) {
  return <RoomConversation key={`${props.channelId}/${props.roomId}`} {...props} />;
}
