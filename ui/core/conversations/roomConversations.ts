// The message logs of text rooms: one registry keyed by room id, grouped by channel, fed by the
// room events. Started and stopped by the channels module.
import { apiRequest } from "../api";
import { subscribeEvent, subscribeResync } from "../realtime/eventBus";
import type { PageQuery, PageSource } from "./conversation";
import type { Message } from "./message";
import { createConversationRegistry } from "./registry";

const encode = encodeURIComponent;

export function pageSearch(query: PageQuery): string {
  const parts = [`limit=${query.limit}`];
  if (query.before !== undefined) parts.push(`before=${query.before}`);
  if (query.after !== undefined) parts.push(`after=${query.after}`);
  return parts.join("&");
}

export function roomSource(
  channelId: string,
  roomId: string,
  request: typeof apiRequest = apiRequest,
): PageSource {
  const path = `/api/channels/${encode(channelId)}/rooms/${encode(roomId)}/messages`;
  return {
    async page(query) {
      const answer = await request<{ messages: Message[] }>("GET", `${path}?${pageSearch(query)}`);
      return answer.messages;
    },
    async send(text, nonce) {
      const answer = await request<{ message: Message }>("POST", path, { text, nonce });
      return answer.message;
    },
  };
}

export function createRoomConversations(request: typeof apiRequest = apiRequest) {
  const registry = createConversationRegistry<string, string>((roomId, channelId) =>
    roomSource(channelId, roomId, request),
  );
  return {
    registry,
    start() {
      const subscriptions = [
        subscribeEvent("message.created", (data) => registry.receive(data.roomId, data.message)),
        subscribeEvent("room.deleted", (data) => registry.drop(data.id)),
        subscribeEvent("user.updated", (user) => registry.updateAuthor(user)),
        subscribeResync(() => registry.resync()),
      ];
      let stopped = false;
      return () => {
        if (stopped) return;
        stopped = true;
        for (const unsubscribe of subscriptions) unsubscribe();
        registry.clear();
      };
    },
  };
}

export type RoomConversations = ReturnType<typeof createRoomConversations>;

export const roomConversations = createRoomConversations();
