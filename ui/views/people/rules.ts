// The rules of the people views that are plain functions of store values: the order of rows,
// the status and detail lines, and when a direct chat is closed.
import type { DirectChat } from "../../core/directChats/records";
import type { Friend, FriendRequest } from "../../core/friends/records";
import { displayName } from "../../core/profile";
import type { User } from "../../core/user";

// Names compare without regard to case or accents, in the system's locale.
const names = new Intl.Collator(undefined, { sensitivity: "base" });

export function friendsByName(friends: readonly Friend[]): Friend[] {
  return [...friends].sort((a, b) => names.compare(displayName(a.user), displayName(b.user)));
}

// Incoming requests first, then outgoing, each group in the store's order.
export function requestsInOrder(requests: readonly FriendRequest[]): FriendRequest[] {
  return [
    ...requests.filter((request) => request.direction === "incoming"),
    ...requests.filter((request) => request.direction === "outgoing"),
  ];
}

export const requestStatus = {
  incoming: "Wants to be your friend",
  outgoing: "Request sent, waiting for them",
} as const;

export const presenceText = (online: boolean) => (online ? "Online" : "Offline");

// The username shows beside the name only when the name is a nickname.
export const shownUsername = (user: User): string | null =>
  user.nickname !== null && !user.deleted ? user.username : null;

export function personDetail(user: User, ...rest: (string | null)[]): string {
  return [shownUsername(user), ...rest].filter((part) => part !== null && part !== "").join(" · ");
}

export interface ChatPerson {
  user: User;
  friend: Friend | null;
  // Loaded friends list without them.
  formerFriend: boolean;
  blocked: boolean;
}

// The first that applies; null while writing is open.
export function closedText({ user, formerFriend, blocked }: ChatPerson): string | null {
  const name = displayName(user);
  if (user.deleted)
    return "This account is deleted. You keep the chat, but nobody can write in it.";
  if (blocked)
    return `You have blocked ${name}. Neither of you can write here while the block lasts.`;
  if (formerFriend)
    return `You are no longer friends with ${name}. Send them a friend request to write again.`;
  return null;
}

// The profile's note for someone who is no friend.
export function profileNote({ user, friend, formerFriend, blocked }: ChatPerson): string | null {
  if (friend) return null;
  if (user.deleted) return "This account is deleted.";
  if (blocked) return `You have blocked ${displayName(user)}.`;
  return formerFriend ? "You are no longer friends." : null;
}

export interface ChatEntry {
  user: User;
  chat: DirectChat | null;
  friend: boolean;
}

// The chats in the store's order; a friend whose chat is open but who has none yet comes first.
export function directChatEntries(
  chats: readonly DirectChat[],
  friends: readonly Friend[],
  openFriendId: string | null,
): ChatEntry[] {
  const friendIds = new Set(friends.map((friend) => friend.user.id));
  const entries: ChatEntry[] = chats.map((chat) => ({
    user: chat.user,
    chat,
    friend: friendIds.has(chat.user.id),
  }));
  if (openFriendId !== null && !chats.some((chat) => chat.user.id === openFriendId)) {
    const friend = friends.find((entry) => entry.user.id === openFriendId);
    if (friend) entries.unshift({ user: friend.user, chat: null, friend: true });
  }
  return entries;
}

export function lastMessageText(chat: DirectChat, signedInUserId: string | null): string {
  return chat.last.authorId === signedInUserId ? `You: ${chat.last.text}` : chat.last.text;
}
