import { useCallback, useMemo, useState } from "react";
import { Outlet } from "react-router";
import type { Channel, RoomKind } from "../../core/channels/records";
import { Button, ChannelTile, Menu } from "../../kit";
import { InviteDialog } from "../invites";
import { ShellMain, ShellSidebar } from "../shell/AppShell";
import { ChannelDialogs, type ChannelDialogKind } from "./ChannelDialogs";
import type { ChannelOutlet } from "./context";
import { useIsAdmin, useRooms, useUnreadRooms } from "./hooks";
import { RoomDialogs, type RoomAction } from "./RoomDialogs";
import { RoomList } from "./RoomList";
import { summarize } from "./summary";
import "./channel.css";

const roomNotes = {
  loading: "Loading rooms…",
  failed: "Quib could not load the rooms. Check your connection.",
} as const;

// A channel the user is in: its sidebar (menu and rooms) and the main region with the place
// inside the channel.
export function ChannelPlace({ channel }: { channel: Channel }) {
  const rooms = useRooms(channel.id);
  const unreadRooms = useUnreadRooms();
  const admin = useIsAdmin(channel.id);
  const summary = useMemo(
    () => summarize(channel, rooms.value, unreadRooms),
    [channel, rooms.value, unreadRooms],
  );

  const [roomAction, setRoomAction] = useState<RoomAction | null>(null);
  const [roomDialogOpen, setRoomDialogOpen] = useState(false);
  const [channelDialog, setChannelDialog] = useState<ChannelDialogKind | null>(null);
  const [inviting, setInviting] = useState(false);

  const openRoomDialog = useCallback((action: RoomAction) => {
    setRoomAction(action);
    setRoomDialogOpen(true);
  }, []);
  const createRoom = useCallback(
    (kind: RoomKind) => openRoomDialog({ kind: "create", roomKind: kind }),
    [openRoomDialog],
  );

  const outlet = useMemo<ChannelOutlet>(
    () => ({ summary, roomsStatus: rooms.status, admin, createRoom }),
    [summary, rooms.status, admin, createRoom],
  );

  return (
    <>
      <ShellSidebar
        label={`Rooms in ${channel.name}`}
        title={
          <ChannelMenu
            channel={channel}
            admin={admin}
            onInvite={() => setInviting(true)}
            onOpen={setChannelDialog}
          />
        }
      >
        {rooms.status === "ready" ? (
          <RoomList key={channel.id} summary={summary} admin={admin} onAction={openRoomDialog} />
        ) : (
          <p className="shell-sidebar-note">{roomNotes[rooms.status]}</p>
        )}
      </ShellSidebar>
      <ShellMain>
        <Outlet context={outlet} />
        {admin && (
          <RoomDialogs
            channelId={channel.id}
            action={roomAction}
            open={roomDialogOpen}
            onClose={() => setRoomDialogOpen(false)}
          />
        )}
        <ChannelDialogs
          channel={channel}
          open={channelDialog}
          onOpen={setChannelDialog}
          onClose={() => setChannelDialog(null)}
        />
        <InviteDialog channelId={channel.id} open={inviting} onClose={() => setInviting(false)} />
      </ShellMain>
    </>
  );
}

function ChannelMenu({
  channel,
  admin,
  onInvite,
  onOpen,
}: {
  channel: Channel;
  admin: boolean;
  onInvite: () => void;
  onOpen: (kind: ChannelDialogKind) => void;
}) {
  return (
    <Menu
      label={channel.name}
      entries={[
        {
          kind: "action",
          label: "Invite people…",
          icon: "personAdd",
          onSelect: onInvite,
        },
        admin && {
          kind: "action",
          label: "Channel settings…",
          icon: "settings",
          onSelect: () => onOpen("settings"),
        },
        { kind: "separator" },
        {
          kind: "action",
          label: "Leave channel…",
          icon: "leave",
          danger: true,
          onSelect: () => onOpen("leave"),
        },
      ]}
      trigger={(props) => (
        <Button {...props} variant="ghost" trailingIcon="chevronDown">
          <ChannelTile id={channel.id} name={channel.name} size={28} />
          <span className="channel-menu-name">{channel.name}</span>
        </Button>
      )}
    />
  );
}
