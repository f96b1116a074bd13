import { apiRequest } from "../api";
import type { PageSource } from "../conversations/conversation";
import type { Message } from "../conversations/message";
import { pageSearch } from "../conversations/roomConversations";

export const directChatPath = (userId: string) => `/api/direct-chats/${encodeURIComponent(userId)}`;

// The pages and sends of the direct chat with one person.
export function directChatSource(
  userId: string,
  request: typeof apiRequest = apiRequest,
): PageSource {
  const path = `${directChatPath(userId)}/messages`;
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
