import { useNavigate } from "react-router";
import { channels } from "../../core/channels/channels";
import type { Channel } from "../../core/channels/records";
import { Button, ListHeading } from "../../kit";
import { ConfirmDialog } from "../dialogs/ConfirmDialog";
import { channelFailureText, failureCode } from "../rules";
import { NameDialog } from "./NameDialog";

const nameHelp = "Up to 40 characters. Every member sees the new name.";

export function CreateChannelDialog({
  open,
  onClose,
  onJoin,
}: {
  open: boolean;
  onClose: () => void;
  /** Opens the join dialog, in place of this one. */
  onJoin: () => void;
}) {
  const navigate = useNavigate();
  return (
    <NameDialog
      open={open}
      onClose={onClose}
      title="Create a channel"
      description="A channel is a place for your group, with its own text rooms, voice rooms and members. You become its channel admin."
      submitLabel="Create channel"
      busyLabel="Creating…"
      help="Up to 40 characters. You can change it later."
      onSave={async (name) => {
        const channel = await channels.createChannel(name);
        void navigate(`/channels/${encodeURIComponent(channel.id)}`);
      }}
    >
      <section className="channel-dialog-section" aria-labelledby="have-an-invite">
        <ListHeading title="Have an invite?" id="have-an-invite" level={3} />
        <Button size="small" onClick={onJoin}>
          Join a channel
        </Button>
      </section>
    </NameDialog>
  );
}

export type ChannelDialogKind = "settings" | "delete" | "leave";

// The channel settings (rename, and the way to delete), the deletion and leaving.
export function ChannelDialogs({
  channel,
  open,
  onOpen,
  onClose,
}: {
  channel: Channel;
  open: ChannelDialogKind | null;
  onOpen: (kind: ChannelDialogKind) => void;
  onClose: () => void;
}) {
  const navigate = useNavigate();
  return (
    <>
      <NameDialog
        open={open === "settings"}
        onClose={onClose}
        title="Channel settings"
        submitLabel="Save"
        busyLabel="Saving…"
        help={nameHelp}
        initialName={channel.name}
        onSave={async (name) => {
          if (name !== channel.name) await channels.renameChannel(channel.id, name);
        }}
      >
        <section className="channel-dialog-section" aria-labelledby="delete-channel">
          <ListHeading title="Delete channel" id="delete-channel" level={3} />
          <p className="channel-dialog-text">
            Deletes the channel and everything in it, for every member.
          </p>
          <Button size="small" variant="danger" onClick={() => onOpen("delete")}>
            Delete channel…
          </Button>
        </section>
      </NameDialog>
      <ConfirmDialog
        open={open === "delete"}
        onClose={onClose}
        title={`Delete ${channel.name}?`}
        description="The channel and everything in it are deleted for every member. This cannot be undone."
        confirmLabel="Delete channel"
        busyLabel="Deleting…"
        onConfirm={async () => {
          await channels.deleteChannel(channel.id);
          void navigate("/friends");
        }}
      />
      <ConfirmDialog
        open={open === "leave"}
        onClose={onClose}
        title={`Leave ${channel.name}?`}
        description="Its rooms and members disappear from your list, and invites you made stop working. To come back, you need an invite."
        confirmLabel="Leave channel"
        busyLabel="Leaving…"
        onConfirm={async () => {
          await channels.leaveChannel(channel.id);
          void navigate("/friends");
        }}
        failureText={leaveFailureText}
      />
    </>
  );
}

export function leaveFailureText(failure: unknown): string {
  return failureCode(failure) === "last_admin"
    ? "You are the only channel admin. Make another member a channel admin first, or delete the channel."
    : channelFailureText(failure);
}
