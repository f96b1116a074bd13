// The call records the service sends: who is in a voice room's call, the direct calls of the user,
// the notice that one ended, and the credential with which the engine enters a LiveKit room.
import { isUser, type User } from "../../core/user";

export interface RoomCall {
  roomId: string;
  channelId: string;
  userIds: string[];
}

export interface DirectCall {
  id: string;
  user: User;
  direction: "incoming" | "outgoing";
  startedAt: string;
  ringUntil: string;
  answeredAt: string | null;
}

export type DirectCallEndReason = "declined" | "cancelled" | "unanswered" | "ended";

export interface DirectCallEnded {
  id: string;
  userId: string;
  reason: DirectCallEndReason;
}

export interface JoinCredential {
  url: string;
  token: string;
}

export interface DirectCallCredential extends JoinCredential {
  call: DirectCall;
}

const fields = (value: unknown) => value as Record<string, unknown>;
const isObject = (value: unknown) => typeof value === "object" && value !== null;
const isText = (value: unknown): value is string => typeof value === "string";

export function isRoomCall(value: unknown): value is RoomCall {
  if (!isObject(value)) return false;
  const { roomId, channelId, userIds } = fields(value);
  return isText(roomId) && isText(channelId) && Array.isArray(userIds) && userIds.every(isText);
}

export function isDirectCall(value: unknown): value is DirectCall {
  if (!isObject(value)) return false;
  const call = fields(value);
  return (
    isText(call.id) &&
    isUser(call.user) &&
    (call.direction === "incoming" || call.direction === "outgoing") &&
    isText(call.startedAt) &&
    isText(call.ringUntil) &&
    (call.answeredAt === null || isText(call.answeredAt))
  );
}

const endReasons: readonly string[] = ["declined", "cancelled", "unanswered", "ended"];

export function isDirectCallEnded(value: unknown): value is DirectCallEnded {
  if (!isObject(value)) return false;
  const { id, userId, reason } = fields(value);
  return isText(id) && isText(userId) && isText(reason) && endReasons.includes(reason);
}

export function isJoinCredential(value: unknown): value is JoinCredential {
  return isObject(value) && isText(fields(value).url) && isText(fields(value).token);
}

export function isDirectCallCredential(value: unknown): value is DirectCallCredential {
  return isJoinCredential(value) && isDirectCall(fields(value).call);
}
