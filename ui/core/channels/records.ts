import { isUser, type User } from "../user";

// The records of channels, as the service sends them.
export interface Channel {
  id: string;
  name: string;
}

export type Role = "admin" | "member";

export interface Member {
  user: User;
  role: Role;
}

export type RoomKind = "text" | "voice";

export interface Room {
  id: string;
  channelId: string;
  kind: RoomKind;
  name: string;
}

export interface Invite {
  id: string;
  createdBy: User;
  invitedUser?: User;
  expiresAt: string;
  uses: number;
  maxUses?: number;
}

export interface InvitePreview {
  channel: Channel;
  members: number;
  invitedBy: User;
  expiresAt: string;
}

const fields = (value: unknown): Record<string, unknown> | null =>
  typeof value === "object" && value !== null ? (value as Record<string, unknown>) : null;

export function isChannel(value: unknown): value is Channel {
  const record = fields(value);
  return record !== null && typeof record.id === "string" && typeof record.name === "string";
}

export function isMember(value: unknown): value is Member {
  const record = fields(value);
  return (
    record !== null && isUser(record.user) && (record.role === "admin" || record.role === "member")
  );
}

export function isRoom(value: unknown): value is Room {
  const record = fields(value);
  return (
    record !== null &&
    typeof record.id === "string" &&
    typeof record.channelId === "string" &&
    (record.kind === "text" || record.kind === "voice") &&
    typeof record.name === "string"
  );
}
