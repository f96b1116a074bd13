import { Navigate } from "react-router";
import { Button, EmptyState, ViewHeader } from "../../kit";
import { useSidePanel } from "../shell/SidePanel";
import { useChannelOutlet } from "./context";
import { MembersButton, MembersPanel } from "./MembersPanel";

// The channel's own path forwards to its first room; without rooms it says what can be done.
export function ChannelIndex() {
  const { summary, roomsStatus, admin, createRoom } = useChannelOutlet();
  const panel = useSidePanel();
  const first = summary.textRooms[0]?.room ?? summary.voiceRooms[0]?.room;
  if (first) return <Navigate to={`${first.kind}/${encodeURIComponent(first.id)}`} replace />;
  const { channel } = summary;
  return (
    <>
      <div className="shell-view">
        <ViewHeader title={channel.name} actions={<MembersButton control={panel} />} />
        {roomsStatus === "failed" && (
          <EmptyState
            icon="textRoom"
            title="Quib could not load the rooms"
            text="Check your connection."
          />
        )}
        {roomsStatus === "ready" &&
          (admin ? (
            <EmptyState
              icon="textRoom"
              title="No rooms yet"
              text="Members chat in text rooms and talk in voice rooms."
              action={
                <>
                  <Button icon="textRoom" onClick={() => createRoom("text")}>
                    Create text room
                  </Button>
                  <Button icon="voiceRoom" onClick={() => createRoom("voice")}>
                    Create voice room
                  </Button>
                </>
              }
            />
          ) : (
            <EmptyState
              icon="textRoom"
              title="No rooms yet"
              text="Channel admins can create text and voice rooms."
            />
          ))}
      </div>
      <MembersPanel control={panel} channel={channel} admin={admin} />
    </>
  );
}
