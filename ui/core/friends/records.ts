import { isUser, type User } from "../user";

// The records of friends, friend requests and blocks, as the service sends them. At most one of
// each exists per other person, so they are matched by the user's id.
export interface Friend {
  user: User;
  since: string;
}

export type RequestDirection = "incoming" | "outgoing";

export interface FriendRequest {
  user: User;
  direction: RequestDirection;
}

export interface Block {
  user: User;
}

const fields = (value: unknown): Record<string, unknown> | null =>
  typeof value === "object" && value !== null ? (value as Record<string, unknown>) : null;

export function isFriend(value: unknown): value is Friend {
  const record = fields(value);
  return record !== null && isUser(record.user) && typeof record.since === "string";
}

export function isFriendRequest(value: unknown): value is FriendRequest {
  const record = fields(value);
  return (
    record !== null &&
    isUser(record.user) &&
    (record.direction === "incoming" || record.direction === "outgoing")
  );
}

export function isBlock(value: unknown): value is Block {
  const record = fields(value);
  return record !== null && isUser(record.user);
}
