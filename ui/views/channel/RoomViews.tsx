import { Navigate, useParams } from "react-router";
import type { RoomKind } from "../../core/channels/records";
import { useBlockedIds } from "../../core/hooks";
import { ViewHeader } from "../../kit";
import { RoomConversationView } from "../conversation";
import { useSidePanel } from "../shell/SidePanel";
import { useChannelOutlet } from "./context";
import { MembersButton, MembersPanel } from "./MembersPanel";
import { roomsOfKind } from "./summary";

// The room of the path among the channel's rooms of a kind. A room that is not there (deleted
// while open, or never was) leads back to the channel once the rooms are known.
function useRoomOfPath(kind: RoomKind) {
  const { roomId } = useParams();
  const outlet = useChannelOutlet();
  const room = roomsOfKind(outlet.summary, kind).find((entry) => entry.room.id === roomId)?.room;
  return { outlet, room };
}

const backToChannel = (channelId: string) => (
  <Navigate to={`/channels/${encodeURIComponent(channelId)}`} replace />
);

export function TextRoomView() {
  const { outlet, room } = useRoomOfPath("text");
  const panel = useSidePanel();
  const blocked = useBlockedIds();
  const { channel } = outlet.summary;
  if (!room) return outlet.roomsStatus === "ready" ? backToChannel(channel.id) : null;
  return (
    <>
      <div className="shell-view">
        <ViewHeader
          title={room.name}
          leading="textRoom"
          actions={<MembersButton control={panel} />}
        />
        <RoomConversationView
          channelId={channel.id}
          roomId={room.id}
          roomName={room.name}
          channelName={channel.name}
          blockedIds={blocked}
        />
      </div>
      <MembersPanel control={panel} channel={channel} admin={outlet.admin} />
    </>
  );
}
