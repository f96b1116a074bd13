import { apiRequest } from "../api";
import type { PageQuery, PageSource } from "./conversation";
import type { Message } from "./message";

export function pageSearch(query: PageQuery): string {
  const parts = [`limit=${query.limit}`];
  if (query.before !== undefined) parts.push(`before=${query.before}`);
  if (query.after !== undefined) parts.push(`after=${query.after}`);
  return parts.join("&");
}

// The pages and sends of the conversation whose messages live at `path`.
export function messagesSource(path: string, request: typeof apiRequest = apiRequest): PageSource {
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
