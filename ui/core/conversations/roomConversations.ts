// The message logs of text rooms: one registry keyed by room id, grouped by channel, fed by the
// room events. Started and stopped by the channels module.
import { apiRequest } from "../api";
import { subscribeEvent, subscribeResync } from "../realtime/eventBus";
import type { PageSource } from "./conversation";
import { messagesSource } from "./messagesSource";
import { createConversationRegistry } from "./registry";

const encode = encodeURIComponent;

export function roomSource(
  channelId: string,
  roomId: string,
  request: typeof apiRequest = apiRequest,
): PageSource {
  return messagesSource(
    `/api/channels/${encode(channelId)}/rooms/${encode(roomId)}/messages`,
    request,
  );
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
