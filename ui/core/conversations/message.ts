import { isUser, type User } from "../user";

// A message of one conversation (a text room or a direct chat), ordered by `seq` alone.
export interface Message {
  id: string;
  seq: number;
  author: User;
  text: string;
  sentAt: string;
  // On the answer to a send and its event: the nonce the sender's client chose.
  nonce?: string;
  // Only on invite messages of direct chats.
  invite?: unknown;
}

export function isMessage(value: unknown): value is Message {
  if (typeof value !== "object" || value === null) return false;
  const record = value as Record<string, unknown>;
  return (
    typeof record.id === "string" &&
    Number.isSafeInteger(record.seq) &&
    (record.seq as number) >= 1 &&
    isUser(record.author) &&
    typeof record.text === "string" &&
    typeof record.sentAt === "string" &&
    (record.nonce === undefined || typeof record.nonce === "string")
  );
}
