import type { Message } from "../conversations/message";
import { isUser, type User } from "../user";

// The records of direct chats, as the service sends them.
export interface LastMessage {
  seq: number;
  authorId: string;
  text: string;
  sentAt: string;
}

export interface DirectChat {
  user: User;
  readSeq: number;
  last: LastMessage;
}

export type InviteStatus = "open" | "accepted" | "expired" | "withdrawn";

// The channel invite that an invite message of a direct chat carries.
export interface DirectInvite {
  id: string;
  channel: { id: string; name: string };
  status: InviteStatus;
  expiresAt: string;
}

const fields = (value: unknown): Record<string, unknown> | null =>
  typeof value === "object" && value !== null ? (value as Record<string, unknown>) : null;
const text = (value: unknown) => typeof value === "string";
const position = (value: unknown) => Number.isSafeInteger(value) && (value as number) >= 0;
const statuses: readonly unknown[] = ["open", "accepted", "expired", "withdrawn"];

function isLastMessage(value: unknown): value is LastMessage {
  const record = fields(value);
  return (
    record !== null &&
    position(record.seq) &&
    text(record.authorId) &&
    text(record.text) &&
    text(record.sentAt)
  );
}

export function isDirectChat(value: unknown): value is DirectChat {
  const record = fields(value);
  return (
    record !== null && isUser(record.user) && position(record.readSeq) && isLastMessage(record.last)
  );
}

// The invite of an invite message, or null for a plain message (or an invite of another shape).
export function inviteOf(message: Pick<Message, "invite">): DirectInvite | null {
  const invite = fields(message.invite);
  const channel = fields(invite?.channel);
  if (
    invite === null ||
    channel === null ||
    !text(invite.id) ||
    !text(channel.id) ||
    !text(channel.name) ||
    !statuses.includes(invite.status) ||
    !text(invite.expiresAt)
  )
    return null;
  return {
    id: invite.id as string,
    channel: { id: channel.id as string, name: channel.name as string },
    status: invite.status as InviteStatus,
    expiresAt: invite.expiresAt as string,
  };
}

// The number of messages in the chat the user has not read.
export const chatUnreadCount = (chat: DirectChat) => Math.max(0, chat.last.seq - chat.readSeq);
