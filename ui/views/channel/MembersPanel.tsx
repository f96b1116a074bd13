import { useState } from "react";
import { channels } from "../../core/channels/channels";
import type { Channel, Member } from "../../core/channels/records";
import { useBlockedIds, useSession } from "../../core/hooks";
import {
  Avatar,
  IconButton,
  ListHeading,
  Menu,
  RowList,
  Row,
  VisuallyHidden,
  type MenuEntry,
} from "../../kit";
import { ConfirmDialog } from "../dialogs/ConfirmDialog";
import {
  blockEntry,
  PersonDetail,
  statusText,
  useOnlineSet,
  usePersonDialogs,
  usePersonStatus,
  type PersonAction,
} from "../people";
import { SidePanel, SidePanelButton, type SidePanelControl } from "../shell/SidePanel";
import { useMembers } from "./hooks";
import { avatarSource, displayName, memberSections } from "./summary";

export function MembersButton({ control }: { control: SidePanelControl }) {
  return <SidePanelButton control={control} icon="users" label="Members" />;
}

type MemberAction = "promote" | "demote" | "remove";

const notes = {
  loading: "Loading members…",
  failed: "Quib could not load the members. Check your connection.",
} as const;

// The members of a channel by role and presence, with the admins' actions on them.
export function MembersPanel({
  control,
  channel,
  admin,
}: {
  control: SidePanelControl;
  channel: Channel;
  admin: boolean;
}) {
  const members = useMembers(channel.id);
  const onlineIds = useOnlineSet();
  const blocked = useBlockedIds();
  const session = useSession();
  const person = usePersonDialogs();
  const me = session.status === "signed-in" ? session.user.id : null;
  const [chosen, setChosen] = useState<{ action: MemberAction; member: Member } | null>(null);
  const [dialogOpen, setDialogOpen] = useState(false);
  const choose = (action: MemberAction, member: Member) => {
    setChosen({ action, member });
    setDialogOpen(true);
  };

  const sections = memberSections(members.value, onlineIds);
  const section = (title: string, list: Member[]) =>
    list.length > 0 && (
      <section className="channel-members-section">
        <ListHeading title={title} count={list.length} level={3} />
        <RowList aria-label={title}>
          {list.map((member) => (
            <MemberRow
              key={member.user.id}
              member={member}
              channelId={channel.id}
              own={member.user.id === me}
              admin={admin}
              blocked={blocked.has(member.user.id)}
              onChoose={choose}
              onChoosePerson={person.choose}
            />
          ))}
        </RowList>
      </section>
    );

  return (
    <SidePanel control={control} label={`Members of ${channel.name}`} closeLabel="Close members">
      <div className="channel-members-head">
        <h2 className="channel-members-title">Members</h2>
        {members.status === "ready" && (
          <span className="channel-members-count">{members.value.length}</span>
        )}
      </div>
      <div className="channel-members-body">
        {members.status !== "ready" ? (
          <p className="shell-sidebar-note">{notes[members.status]}</p>
        ) : (
          <>
            {section("Channel admins", sections.admins)}
            {section("Online", sections.online)}
            {section("Offline", sections.offline)}
          </>
        )}
      </div>
      {chosen && (
        <MemberDialog
          channel={channel}
          {...chosen}
          open={dialogOpen}
          onClose={() => setDialogOpen(false)}
        />
      )}
      {person.dialogs}
    </SidePanel>
  );
}

function MemberRow({
  member,
  channelId,
  own,
  admin,
  blocked,
  onChoose,
  onChoosePerson,
}: {
  member: Member;
  channelId: string;
  own: boolean;
  admin: boolean;
  blocked: boolean;
  onChoose: (action: MemberAction, member: Member) => void;
  onChoosePerson: (action: PersonAction) => void;
}) {
  const { user } = member;
  const name = displayName(user);
  const status = usePersonStatus(user.id);
  const { online } = status;
  const label = `Actions for ${name}`;
  const adminEntries: MenuEntry[] = admin
    ? [
        member.role === "admin"
          ? {
              kind: "action",
              label: "Remove admin role…",
              icon: "shield",
              onSelect: () => onChoose("demote", member),
            }
          : {
              kind: "action",
              label: "Make channel admin…",
              icon: "shield",
              onSelect: () => onChoose("promote", member),
            },
        { kind: "separator" },
        {
          kind: "action",
          label: "Remove from channel…",
          icon: "leave",
          danger: true,
          onSelect: () => onChoose("remove", member),
        },
        { kind: "separator" },
      ]
    : [];
  const actions = !own && (
    <Menu
      label={label}
      placement="below-end"
      entries={[...adminEntries, blockEntry(user, blocked, onChoosePerson)]}
      trigger={(props) => <IconButton {...props} icon="more" label={label} size="compact" />}
    />
  );
  return (
    <Row
      tall
      leading={
        <Avatar
          id={user.id}
          name={name}
          src={avatarSource(user)}
          presence={online ? "online" : "offline"}
          surface="surface-1"
        />
      }
      label={
        <span className="channel-member-name" data-offline={online ? undefined : ""}>
          {name}
          {own && <VisuallyHidden> (you)</VisuallyHidden>}
        </span>
      }
      detail={
        <PersonDetail
          user={user}
          status={statusText(status, channelId)}
          after={blocked ? "Blocked" : null}
        />
      }
      actions={actions || undefined}
    />
  );
}

function MemberDialog({
  channel,
  action,
  member,
  open,
  onClose,
}: {
  channel: Channel;
  action: MemberAction;
  member: Member;
  open: boolean;
  onClose: () => void;
}) {
  const name = displayName(member.user);
  const userId = member.user.id;
  const texts = {
    promote: {
      title: `Make ${name} a channel admin?`,
      description:
        "Channel admins can manage the rooms, rename and delete the channel, and remove members, other channel admins too.",
      confirm: "Make channel admin",
      busy: "Saving…",
      danger: false,
      run: () => channels.setMemberRole(channel.id, userId, "admin"),
    },
    demote: {
      title: `Remove ${name}'s admin role?`,
      description: "They stay in the channel as a member.",
      confirm: "Remove admin role",
      busy: "Saving…",
      danger: false,
      run: () => channels.setMemberRole(channel.id, userId, "member"),
    },
    remove: {
      title: `Remove ${name} from ${channel.name}?`,
      description:
        "Invites they made stop working. They can come back only with an invite made after this.",
      confirm: "Remove from channel",
      busy: "Removing…",
      danger: true,
      run: () => channels.removeMember(channel.id, userId),
    },
  }[action];
  return (
    <ConfirmDialog
      open={open}
      onClose={onClose}
      title={texts.title}
      description={texts.description}
      confirmLabel={texts.confirm}
      busyLabel={texts.busy}
      danger={texts.danger}
      onConfirm={texts.run}
    />
  );
}
