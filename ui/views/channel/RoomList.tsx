import { useLayoutEffect, useRef, useState } from "react";
import { channels } from "../../core/channels/channels";
import type { Room, RoomKind } from "../../core/channels/records";
import {
  Avatar,
  Icon,
  IconButton,
  LinkRow,
  ListHeading,
  Menu,
  RowList,
  SpeakingIcon,
  VisuallyHidden,
} from "../../kit";
import type { SpeakingSet } from "../../voice/session/speakingSet";
import { useRoomPeople, type RoomPerson } from "../voice/roomPeople";
import { useSpeakingMarker } from "../voice/speakingMarker";
import { channelFailureText } from "../rules";
import type { RoomAction } from "./RoomDialogs";
import { roomsOfKind, type ChannelSummary, type RoomEntry } from "./summary";

interface MoveStatus {
  text: string;
  failed: boolean;
}

const sections = {
  voice: { heading: "Voice rooms", create: "Create voice room", icon: "voiceRoom" },
  text: { heading: "Text rooms", create: "Create text room", icon: "textRoom" },
} as const;

// The rooms of a channel, voice rooms first, with the admins' actions on each. Built afresh for
// each channel, so that a move's status line stays with its channel.
export function RoomList({
  summary,
  admin,
  onAction,
}: {
  summary: ChannelSummary;
  admin: boolean;
  onAction: (action: RoomAction) => void;
}) {
  const [status, setStatus] = useState<MoveStatus | null>(null);
  const focusAfterMove = useRef<string | null>(null);
  const listRef = useRef<HTMLDivElement>(null);

  // Once the list shows the new order, the moved room's actions button takes the focus back.
  useLayoutEffect(() => {
    const roomId = focusAfterMove.current;
    if (roomId === null) return;
    focusAfterMove.current = null;
    const buttons = listRef.current?.querySelectorAll<HTMLElement>("[data-room-actions]") ?? [];
    for (const button of buttons) if (button.dataset.roomActions === roomId) button.focus();
  }, [status]);

  const move = async (room: Room, position: number, count: number) => {
    try {
      await channels.moveRoom(room, position);
      focusAfterMove.current = room.id;
      setStatus({
        text: `${room.name} moved to place ${position + 1} of ${count}.`,
        failed: false,
      });
    } catch (failure) {
      setStatus({
        text: `Quib could not move ${room.name}. ${channelFailureText(failure)}`,
        failed: true,
      });
    }
  };

  const noRooms = summary.textRooms.length === 0 && summary.voiceRooms.length === 0;
  if (!admin && noRooms)
    return <p className="shell-sidebar-note">No rooms yet. Channel admins can create them.</p>;

  const section = (kind: RoomKind) => {
    const entries = roomsOfKind(summary, kind);
    if (!admin && entries.length === 0) return null;
    const texts = sections[kind];
    return (
      <section className="channel-room-section">
        <ListHeading
          title={texts.heading}
          action={
            admin && (
              <IconButton
                icon="plus"
                label={texts.create}
                size="tiny"
                onClick={() => onAction({ kind: "create", roomKind: kind })}
              />
            )
          }
        />
        <RowList aria-label={texts.heading}>
          {entries.map((entry, index) => (
            <RoomRow
              key={entry.room.id}
              entry={entry}
              channelId={summary.channel.id}
              icon={texts.icon}
              actions={
                admin && (
                  <RoomActions
                    room={entry.room}
                    index={index}
                    count={entries.length}
                    onAction={onAction}
                    onMove={(position) => void move(entry.room, position, entries.length)}
                  />
                )
              }
            />
          ))}
        </RowList>
      </section>
    );
  };

  return (
    <div ref={listRef} className="channel-rooms">
      <p
        role="status"
        className="channel-move-status"
        data-failed={status?.failed ? "" : undefined}
      >
        {status && (status.failed ? status.text : <VisuallyHidden>{status.text}</VisuallyHidden>)}
      </p>
      {section("voice")}
      {section("text")}
    </div>
  );
}

function RoomRow({
  entry,
  channelId,
  icon,
  actions,
}: {
  entry: RoomEntry;
  channelId: string;
  icon: "textRoom" | "voiceRoom";
  actions: React.ReactNode;
}) {
  const { room } = entry;
  const to = `/channels/${encodeURIComponent(channelId)}/${room.kind}/${encodeURIComponent(room.id)}`;
  if (room.kind === "voice")
    return <VoiceRoomRow to={to} channelId={channelId} room={room} actions={actions} />;
  return (
    <LinkRow
      to={to}
      icon={icon}
      label={room.name}
      unread={entry.unread}
      actions={actions || undefined}
    />
  );
}

// A voice room with who is in its call under it.
function VoiceRoomRow({
  to,
  channelId,
  room,
  actions,
}: {
  to: string;
  channelId: string;
  room: Room;
  actions: React.ReactNode;
}) {
  const { people, speaking } = useRoomPeople(channelId, room.id);
  const count = people.length;
  return (
    <LinkRow
      to={to}
      icon="voiceRoom"
      label={room.name}
      trailing={
        count > 0 && (
          <>
            <span className="channel-call-count" aria-hidden="true">
              {count}
            </span>
            <VisuallyHidden>{`, ${count} in the call`}</VisuallyHidden>
          </>
        )
      }
      actions={actions || undefined}
    >
      {count > 0 && (
        <ul className="channel-call-people" aria-label={`In ${room.name}`}>
          {people.map((person) => (
            <CallPerson key={person.id} person={person} speaking={speaking} />
          ))}
        </ul>
      )}
    </LinkRow>
  );
}

// Its marker follows the speaking set on the element, so speaking never redraws the list.
function CallPerson({ person, speaking }: { person: RoomPerson; speaking: SpeakingSet | null }) {
  const marker = useSpeakingMarker(speaking, person.id, !person.blocked);
  return (
    <li ref={marker} className="channel-call-person">
      <Avatar id={person.id} name={person.name} src={person.avatar} size={20} />
      <span className="channel-call-name">
        {person.name}
        {person.self && <VisuallyHidden> (you)</VisuallyHidden>}
      </span>
      {speaking && !person.blocked && <SpeakingIcon />}
      {person.muted && <Icon name="micOff" size={14} label="Muted" />}
      {person.blocked && <Icon name="block" size={14} label="Blocked, not heard" />}
    </li>
  );
}

function RoomActions({
  room,
  index,
  count,
  onAction,
  onMove,
}: {
  room: Room;
  index: number;
  count: number;
  onAction: (action: RoomAction) => void;
  onMove: (position: number) => void;
}) {
  const label = `Actions for ${room.name}`;
  return (
    <Menu
      label={label}
      placement="below-end"
      entries={[
        {
          kind: "action",
          label: "Rename room…",
          icon: "edit",
          onSelect: () => onAction({ kind: "rename", room }),
        },
        index > 0 && {
          kind: "action",
          label: "Move up",
          icon: "moveUp",
          onSelect: () => onMove(index - 1),
        },
        index < count - 1 && {
          kind: "action",
          label: "Move down",
          icon: "moveDown",
          onSelect: () => onMove(index + 1),
        },
        { kind: "separator" },
        {
          kind: "action",
          label: "Delete room…",
          icon: "trash",
          danger: true,
          onSelect: () => onAction({ kind: "delete", room }),
        },
      ]}
      trigger={(props) => (
        <IconButton {...props} icon="more" label={label} size="tiny" data-room-actions={room.id} />
      )}
    />
  );
}
