// The user record as the service sends it in answers and events.
export interface User {
  id: string;
  username: string;
  nickname: string | null;
  avatarUrl: string | null;
  deleted: boolean;
}

const isTextOrNull = (value: unknown) => value === null || typeof value === "string";

export function isUser(value: unknown): value is User {
  if (typeof value !== "object" || value === null) return false;
  const record = value as Record<string, unknown>;
  return (
    typeof record.id === "string" &&
    typeof record.username === "string" &&
    isTextOrNull(record.nickname) &&
    isTextOrNull(record.avatarUrl) &&
    typeof record.deleted === "boolean"
  );
}

// Whether two copies of a user record say the same; a store keeps its copy when they do.
export const sameUser = (a: User, b: User) =>
  a.id === b.id &&
  a.username === b.username &&
  a.nickname === b.nickname &&
  a.avatarUrl === b.avatarUrl &&
  a.deleted === b.deleted;
