// The shapes the channel views build from the stores: rooms split by kind with their unread marks,
// and members split into the sections of the members panel.
import { serviceOrigin } from "../../core/api";
import type { Channel, Member, Room, RoomKind } from "../../core/channels/records";
import type { UnreadRecord } from "../../core/unread";
import type { User } from "../../core/user";

export interface RoomEntry {
  room: Room;
  unread: boolean;
}

export interface ChannelSummary {
  channel: Channel;
  textRooms: RoomEntry[];
  voiceRooms: RoomEntry[];
}

export function roomsOfKind(summary: ChannelSummary, kind: RoomKind): RoomEntry[] {
  return kind === "text" ? summary.textRooms : summary.voiceRooms;
}

export function summarize(
  channel: Channel,
  rooms: readonly Room[],
  unread: readonly UnreadRecord[],
): ChannelSummary {
  const unreadIds = new Set(unread.map((record) => record.roomId));
  const entries = rooms.map((room) => ({ room, unread: unreadIds.has(room.id) }));
  return {
    channel,
    textRooms: entries.filter((entry) => entry.room.kind === "text"),
    voiceRooms: entries.filter((entry) => entry.room.kind === "voice"),
  };
}

// A channel counts as unread while any of its rooms has a record.
export function unreadChannelIds(unread: readonly UnreadRecord[]): ReadonlySet<string> {
  return new Set(unread.map((record) => record.channelId));
}

export function displayName(user: User): string {
  if (user.deleted) return "Deleted user";
  return user.nickname ?? user.username;
}

// Pictures live at the service, which is another origin inside the desktop program.
export function avatarSource(user: User): string | null {
  if (user.deleted || user.avatarUrl === null) return null;
  return /^[a-z][a-z0-9+.-]*:/i.test(user.avatarUrl)
    ? user.avatarUrl
    : serviceOrigin() + user.avatarUrl;
}

export interface MemberSections {
  admins: Member[];
  online: Member[];
  offline: Member[];
}

// Members keep the store's order inside each section.
export function memberSections(
  members: readonly Member[],
  onlineIds: ReadonlySet<string>,
): MemberSections {
  const sections: MemberSections = { admins: [], online: [], offline: [] };
  for (const member of members) {
    if (member.role === "admin") sections.admins.push(member);
    else if (onlineIds.has(member.user.id)) sections.online.push(member);
    else sections.offline.push(member);
  }
  return sections;
}
