// Changes of the chat list, each the same list when it already says so.
import type { Message } from "../conversations/message";
import type { Change } from "../stores/syncedStore";
import { sameUser, type User } from "../user";
import type { DirectChat } from "./records";

type ChatList = readonly DirectChat[];

// A message in the chat with `user`: the chat moves to the front, unless it already knows a
// message as new.
export const chatMessage =
  (user: User, message: Message, mine: boolean): Change<ChatList> =>
  (chats) => {
    const old = chats.find((chat) => chat.user.id === user.id);
    if (old && old.last.seq >= message.seq) return chats;
    const chat: DirectChat = {
      user,
      readSeq: mine ? message.seq : (old?.readSeq ?? message.seq - 1),
      last: {
        seq: message.seq,
        authorId: message.author.id,
        text: message.text,
        sentAt: message.sentAt,
      },
    };
    return [chat, ...chats.filter((entry) => entry !== old)];
  };

// Read positions only rise, and never past the chat's newest message.
export const readUpTo =
  (userId: string, position: number): Change<ChatList> =>
  (chats) => {
    const old = chats.find((chat) => chat.user.id === userId);
    if (!old) return chats;
    const readSeq = Math.min(position, old.last.seq);
    if (readSeq <= old.readSeq) return chats;
    return chats.map((chat) => (chat === old ? { ...chat, readSeq } : chat));
  };

export const chatUser =
  (user: User): Change<ChatList> =>
  (chats) =>
    chats.some((chat) => chat.user.id === user.id && !sameUser(chat.user, user))
      ? chats.map((chat) => (chat.user.id === user.id ? { ...chat, user } : chat))
      : chats;
