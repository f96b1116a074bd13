import { createListeners } from "../stores/store";
import type { User } from "../user";
import {
  createConversation,
  initialConversationState,
  type Conversation,
  type ConversationOptions,
  type ConversationState,
  type PageSource,
} from "./conversation";
import type { Message } from "./message";

// One conversation per key while views look at it, grouped (for text rooms: the room id, in
// the channel's group) so that a whole group can be dropped at once.
export interface ConversationRegistry<K, G> {
  subscribe(listener: () => void): () => void;
  state(key: K): ConversationState;
  get(key: K): Conversation | undefined;
  follow(key: K, group: G): () => void;
  receive(key: K, message: Message): void;
  update(key: K, message: Message): void;
  updateAuthor(user: User): void;
  drop(key: K): void;
  dropGroup(group: G): void;
  resync(): void;
  clear(): void;
}

interface Entry<G> {
  conversation: Conversation;
  watchers: number;
  group: G;
}

export function createConversationRegistry<K, G>(
  sourceFor: (key: K, group: G) => PageSource,
  options: ConversationOptions = {},
): ConversationRegistry<K, G> {
  const entries = new Map<K, Entry<G>>();
  const listeners = createListeners();

  const drop = (key: K) => {
    const entry = entries.get(key);
    if (!entry) return;
    entry.conversation.stop();
    entries.delete(key);
    listeners.notify();
  };

  return {
    subscribe: listeners.subscribe,
    state: (key) => entries.get(key)?.conversation.state() ?? initialConversationState,
    get: (key) => entries.get(key)?.conversation,

    follow(key, group) {
      let entry = entries.get(key);
      if (!entry) {
        const conversation = createConversation(sourceFor(key, group), listeners.notify, options);
        entry = { conversation, watchers: 0, group };
        entries.set(key, entry);
        void conversation.load();
        listeners.notify();
      }
      const followed = entry;
      followed.watchers += 1;
      let released = false;
      return () => {
        if (released) return;
        released = true;
        followed.watchers -= 1;
        // One left in the past is not kept: coming back shows the newest end.
        if (
          followed.watchers === 0 &&
          entries.get(key) === followed &&
          followed.conversation.state().hasNewer
        )
          drop(key);
      };
    },

    receive: (key, message) => entries.get(key)?.conversation.receive(message),
    update: (key, message) => entries.get(key)?.conversation.update(message),
    updateAuthor(user) {
      for (const entry of entries.values()) entry.conversation.updateAuthor(user);
    },

    drop,
    dropGroup(group) {
      for (const [key, entry] of [...entries]) if (Object.is(entry.group, group)) drop(key);
    },

    resync() {
      for (const [key, entry] of [...entries]) {
        if (entry.watchers > 0) void entry.conversation.catchUp();
        else drop(key);
      }
    },

    clear() {
      if (entries.size === 0) return;
      for (const entry of entries.values()) entry.conversation.stop();
      entries.clear();
      listeners.notify();
    },
  };
}
