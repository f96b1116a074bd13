// The user's direct chats with their newest message and read position, the message logs of the
// chats that views show, the read positions sent for them, and channel invites sent into them.
import { apiRequest } from "../api";
import type { ConversationOptions } from "../conversations/conversation";
import { isMessage, type Message } from "../conversations/message";
import { createConversationRegistry } from "../conversations/registry";
import { messagesSource } from "../conversations/messagesSource";
import { subscribeEvent, subscribeResync } from "../realtime/eventBus";
import { session } from "../session";
import { createReadPositionSender } from "../stores/readPositionSender";
import { createStoreModule } from "../stores/storeModule";
import type { User } from "../user";
import { chatMessage, chatUser, readUpTo } from "./chatList";
import { chatUnreadCount, isDirectChat, type DirectChat } from "./records";

export interface DirectChatsOptions {
  request?: typeof apiRequest;
  signedInUserId?: () => string | null;
  conversation?: ConversationOptions;
}

const directChatPath = (userId: string) => `/api/direct-chats/${encodeURIComponent(userId)}`;
const initial: readonly DirectChat[] = Object.freeze([]);

export function createDirectChats(options: DirectChatsOptions = {}) {
  const request = options.request ?? apiRequest;
  const signedInUserId = options.signedInUserId ?? session.signedInUserId;

  const list = createStoreModule<readonly DirectChat[]>({
    initial,
    async fetcher() {
      const answer = await request<{ chats?: unknown } | null>("GET", "/api/direct-chats");
      const chats = answer?.chats;
      if (!Array.isArray(chats) || !chats.every(isDirectChat))
        throw new TypeError("the service answered without direct chats");
      return chats;
    },
    events: {
      "directChat.read": (data) => readUpTo(data.userId, data.seq),
      "user.updated": (user) => chatUser(user),
    },
  });
  // Keyed by the other person's id, which is also the group.
  const logs = createConversationRegistry<string, string>(
    (userId) => messagesSource(`${directChatPath(userId)}/messages`, request),
    options.conversation,
  );
  const sender = createReadPositionSender<string, string>(
    (userId) => `${directChatPath(userId)}/read`,
    request,
  );
  let readingChat: string | null = null;

  const markChatRead = (userId: string, position: number) => {
    list.apply(readUpTo(userId, position));
    sender.mark(userId, userId, position);
  };

  const newMessage = (user: User, message: Message) => {
    logs.receive(user.id, message);
    const mine = message.author.id === signedInUserId();
    list.apply(chatMessage(user, message, mine));
    if (!mine && readingChat === user.id) markChatRead(user.id, message.seq);
  };

  let counted: readonly DirectChat[] | null = null;
  let unread = 0;

  return {
    start() {
      const subscriptions = [
        subscribeEvent("directMessage.created", (data) => newMessage(data.user, data.message)),
        subscribeEvent("directMessage.updated", (data) => logs.update(data.userId, data.message)),
        subscribeEvent("user.updated", (user) => logs.updateAuthor(user)),
        subscribeResync(() => logs.resync()),
      ];
      // The list's own events and resync, then its fetch.
      const stopList = list.start();
      let stopped = false;
      return () => {
        if (stopped) return;
        stopped = true;
        for (const unsubscribe of subscriptions) unsubscribe();
        stopList();
        logs.clear();
        sender.clear();
        readingChat = null;
      };
    },

    // Readers.
    subscribe: list.subscribe,
    directChatsState: list.snapshot,
    unreadChatCount() {
      const chats = list.snapshot().value;
      if (chats !== counted) {
        counted = chats;
        unread = chats.filter((chat) => chatUnreadCount(chat) > 0).length;
      }
      return unread;
    },
    // The message logs: a view follows a chat with logs.follow(userId, userId) while it shows it
    // and reads logs.state(userId) after each notification.
    logs,

    // Operations.
    markChatRead,
    setReadingChat(userId: string | null) {
      readingChat = userId;
    },
    // The caller keeps the nonce until the invite is sent, so that a retry cannot send it twice.
    async sendChannelInvite(user: User, channelId: string, seconds: number, nonce: string) {
      const answer = await request<{ message?: unknown }>(
        "POST",
        `${directChatPath(user.id)}/invites`,
        { channelId, expiresIn: seconds, nonce },
      );
      if (!isMessage(answer?.message))
        throw new TypeError("the service answered without the invite message");
      newMessage(user, answer.message);
      return answer.message;
    },
  };
}

export type DirectChats = ReturnType<typeof createDirectChats>;

export const directChats = createDirectChats();
export const startDirectChats = directChats.start;
export const {
  directChatsState,
  unreadChatCount,
  markChatRead,
  setReadingChat,
  sendChannelInvite,
} = directChats;
