import { useNavigate } from "react-router";
import { channels } from "../../core/channels/channels";
import type { Room, RoomKind } from "../../core/channels/records";
import { ConfirmDialog } from "../dialogs/ConfirmDialog";
import { NameDialog } from "./NameDialog";

export type RoomAction =
  | { kind: "create"; roomKind: RoomKind }
  | { kind: "rename"; room: Room }
  | { kind: "delete"; room: Room };

const createTexts = {
  text: {
    title: "Create a text room",
    description: "Members chat in text rooms. Every member of the channel sees the room.",
    submit: "Create text room",
  },
  voice: {
    title: "Create a voice room",
    description: "Members talk in voice rooms. Every member of the channel sees the room.",
    submit: "Create voice room",
  },
} as const;

const deleteTexts = {
  text: {
    description:
      "The text room and all its messages are deleted for every member. This cannot be undone.",
    confirm: "Delete text room",
  },
  voice: {
    description:
      "The voice room is deleted for every member, and anyone in a call there is disconnected. This cannot be undone.",
    confirm: "Delete voice room",
  },
} as const;

const roomPath = (room: Room) =>
  `/channels/${encodeURIComponent(room.channelId)}/${room.kind}/${encodeURIComponent(room.id)}`;

// The admins' dialogs on rooms. `action` is the last one asked for, kept while its dialog closes.
export function RoomDialogs({
  channelId,
  action,
  open,
  onClose,
}: {
  channelId: string;
  action: RoomAction | null;
  open: boolean;
  onClose: () => void;
}) {
  const navigate = useNavigate();
  if (action === null) return null;
  switch (action.kind) {
    case "create": {
      const texts = createTexts[action.roomKind];
      return (
        <NameDialog
          open={open}
          onClose={onClose}
          title={texts.title}
          description={texts.description}
          submitLabel={texts.submit}
          busyLabel="Creating…"
          help="Up to 40 characters. You can change it later."
          onSave={async (name) => {
            const room = await channels.createRoom(channelId, action.roomKind, name);
            void navigate(roomPath(room));
          }}
        />
      );
    }
    case "rename": {
      const { room } = action;
      return (
        <NameDialog
          // A fresh form for every room renamed.
          key={room.id}
          open={open}
          onClose={onClose}
          title={`Rename ${room.name}`}
          submitLabel="Save"
          busyLabel="Saving…"
          help="Up to 40 characters. Every member sees the new name."
          initialName={room.name}
          onSave={async (name) => {
            if (name !== room.name) await channels.renameRoom(room, name);
          }}
        />
      );
    }
    case "delete": {
      const { room } = action;
      const texts = deleteTexts[room.kind];
      return (
        <ConfirmDialog
          open={open}
          onClose={onClose}
          title={`Delete ${room.name}?`}
          description={texts.description}
          confirmLabel={texts.confirm}
          busyLabel="Deleting…"
          onConfirm={() => channels.deleteRoom(room)}
        />
      );
    }
  }
}
