// Which text rooms hold messages the user has not read, followed live, and the user's read
// positions sent to the service. Started and stopped by the channels module.
import { apiRequest } from "./api";
import type { Message } from "./conversations/message";
import { blocks as programBlocks, type Blocks } from "./friends/blocks";
import { subscribeEvent, subscribeResync } from "./realtime/eventBus";
import { session } from "./session";
import { createReadPositionSender } from "./stores/readPositionSender";
import { createSyncedStore, type Change } from "./stores/syncedStore";

export interface UnreadRecord {
  channelId: string;
  roomId: string;
  readSeq: number;
  lastSeq: number;
}

export interface UnreadOptions {
  request?: typeof apiRequest;
  signedInUserId?: () => string | null;
  blocks?: Pick<Blocks, "blockedIds" | "onBlockedIdsChange">;
}

const encode = encodeURIComponent;

// Read up to `position` in the room: the record goes when nothing is left unread.
const readUpTo =
  (roomId: string, position: number): Change<UnreadRecord[]> =>
  (records) => {
    const record = records.find((entry) => entry.roomId === roomId);
    if (!record || record.readSeq >= position) return records;
    if (record.lastSeq <= position) return records.filter((entry) => entry !== record);
    return records.map((entry) => (entry === record ? { ...entry, readSeq: position } : entry));
  };

const newerMessage =
  (channelId: string, roomId: string, seq: number): Change<UnreadRecord[]> =>
  (records) => {
    const record = records.find((entry) => entry.roomId === roomId);
    if (!record) return [...records, { channelId, roomId, readSeq: seq - 1, lastSeq: seq }];
    if (record.lastSeq >= seq) return records;
    return records.map((entry) => (entry === record ? { ...entry, lastSeq: seq } : entry));
  };

const without =
  (keep: (record: UnreadRecord) => boolean): Change<UnreadRecord[]> =>
  (records) =>
    records.every(keep) ? records : records.filter(keep);

export function createUnread(options: UnreadOptions = {}) {
  const request = options.request ?? apiRequest;
  const signedInUserId = options.signedInUserId ?? session.signedInUserId;
  const blocks = options.blocks ?? programBlocks;
  const store = createSyncedStore<UnreadRecord[]>([], async () => {
    const answer = await request<{ rooms: UnreadRecord[] }>("GET", "/api/unread");
    return answer.rooms;
  });
  const sender = createReadPositionSender<string, string>(
    (roomId, channelId) => `/api/channels/${encode(channelId)}/rooms/${encode(roomId)}/read`,
    request,
  );
  let readingRoom: string | null = null;

  const markRoomRead = (channelId: string, roomId: string, position: number) => {
    store.apply(readUpTo(roomId, position));
    sender.mark(roomId, channelId, position);
  };

  const newRoomMessage = (channelId: string, roomId: string, message: Message) => {
    if (message.author.id === signedInUserId()) store.apply(readUpTo(roomId, message.seq));
    else if (roomId === readingRoom) markRoomRead(channelId, roomId, message.seq);
    // Messages of blocked people count for nothing.
    else if (!blocks.blockedIds().has(message.author.id))
      store.apply(newerMessage(channelId, roomId, message.seq));
  };

  return {
    start() {
      const subscriptions = [
        subscribeEvent("message.created", (data) =>
          newRoomMessage(data.channelId, data.roomId, data.message),
        ),
        subscribeEvent("room.read", (data) => store.apply(readUpTo(data.roomId, data.seq))),
        subscribeEvent("room.deleted", (data) => {
          store.apply(without((record) => record.roomId !== data.id));
          sender.forget(data.id);
        }),
        subscribeResync(() => void store.fetch()),
        // What counts as unread depends on who is blocked.
        blocks.onBlockedIdsChange(() => void store.fetch()),
      ];
      void store.fetch();
      let stopped = false;
      return () => {
        if (stopped) return;
        stopped = true;
        for (const unsubscribe of subscriptions) unsubscribe();
        sender.clear();
        readingRoom = null;
        store.reset();
      };
    },
    subscribe: store.subscribe,
    snapshot: store.get,
    unreadRooms: () => store.get().value,
    markRoomRead,
    setReadingRoom(roomId: string | null) {
      readingRoom = roomId;
    },
    forgetChannelUnread(channelId: string) {
      store.apply(without((record) => record.channelId !== channelId));
      sender.forgetGroup(channelId);
    },
  };
}

export type Unread = ReturnType<typeof createUnread>;

export const unread = createUnread();
export const { unreadRooms, markRoomRead, setReadingRoom, forgetChannelUnread } = unread;
