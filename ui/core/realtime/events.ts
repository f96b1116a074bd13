import {
  isChannel,
  isMember,
  isRoom,
  type Channel,
  type Member,
  type Room,
  type RoomKind,
} from "../channels/records";
import { isMessage, type Message } from "../conversations/message";
import {
  isBlock,
  isFriend,
  isFriendRequest,
  type Block,
  type Friend,
  type FriendRequest,
} from "../friends/records";
import { isUser, type User } from "../user";
import {
  isDirectCall,
  isDirectCallEnded,
  isRoomCall,
  type DirectCall,
  type DirectCallEnded,
  type RoomCall,
} from "../../voice/calls/records";

// The e-mail state of the signed-in account, as the service pushes it.
export interface EmailRecord {
  address: string | null;
  pendingAddress: string | null;
}

export interface MemberAdded {
  channel: Channel;
  member: Member;
}
export interface MemberUpdated {
  channelId: string;
  member: Member;
}
export interface MemberRemoved {
  channelId: string;
  userId: string;
}
export interface RoomMoved {
  channelId: string;
  kind: RoomKind;
  roomIds: string[];
}
export interface RoomDeleted {
  channelId: string;
  id: string;
}
export interface RoomRead {
  roomId: string;
  seq: number;
}
export interface MessageCreated {
  channelId: string;
  roomId: string;
  message: Message;
}
// The other person of a friendship, request or block that ended.
export interface PersonGone {
  userId: string;
}
export interface DirectMessageCreated {
  user: User;
  message: Message;
}
export interface DirectMessageUpdated {
  userId: string;
  message: Message;
}
export interface DirectChatRead {
  userId: string;
  seq: number;
}
export interface PresenceUpdated {
  userId: string;
  online: boolean;
}

// Every domain event type the service pushes and the client accepts, with its payload; any other
// type is ignored.
export interface RealtimeEvents {
  "user.updated": User;
  "email.updated": EmailRecord;
  "channel.created": Channel;
  "channel.updated": Channel;
  "channel.deleted": { id: string };
  "member.added": MemberAdded;
  "member.updated": MemberUpdated;
  "member.removed": MemberRemoved;
  "room.created": Room;
  "room.updated": Room;
  "room.moved": RoomMoved;
  "room.deleted": RoomDeleted;
  "room.read": RoomRead;
  "message.created": MessageCreated;
  "friendRequest.created": FriendRequest;
  "friendRequest.deleted": PersonGone;
  "friend.added": Friend;
  "friend.removed": PersonGone;
  "directMessage.created": DirectMessageCreated;
  "directMessage.updated": DirectMessageUpdated;
  "directChat.read": DirectChatRead;
  "block.added": Block;
  "block.removed": PersonGone;
  "presence.updated": PresenceUpdated;
  "call.updated": RoomCall;
  "directCall.created": DirectCall;
  "directCall.answered": DirectCall;
  "directCall.ended": DirectCallEnded;
}

export type RealtimeEventType = keyof RealtimeEvents;

// One accepted event: its type and the payload of that type.
export type RealtimeEvent = {
  [K in RealtimeEventType]: { type: K; data: RealtimeEvents[K] };
}[RealtimeEventType];

type PayloadCheck<T extends object> = (data: object) => data is T;

export function isEmailRecord(data: object): data is EmailRecord {
  const record = data as Record<string, unknown>;
  const isTextOrNull = (value: unknown) => value === null || typeof value === "string";
  return isTextOrNull(record.address) && isTextOrNull(record.pendingAddress);
}

const text = (value: unknown) => typeof value === "string";
const position = (value: unknown) => Number.isSafeInteger(value) && (value as number) >= 0;
const members = (data: object) => data as Record<string, unknown>;

const payloadChecks: { [K in RealtimeEventType]: PayloadCheck<RealtimeEvents[K]> } = {
  "user.updated": (data): data is User => isUser(data),
  "email.updated": isEmailRecord,
  "channel.created": (data): data is Channel => isChannel(data),
  "channel.updated": (data): data is Channel => isChannel(data),
  "channel.deleted": (data): data is { id: string } => text(members(data).id),
  "member.added": (data): data is MemberAdded =>
    isChannel(members(data).channel) && isMember(members(data).member),
  "member.updated": (data): data is MemberUpdated =>
    text(members(data).channelId) && isMember(members(data).member),
  "member.removed": (data): data is MemberRemoved =>
    text(members(data).channelId) && text(members(data).userId),
  "room.created": (data): data is Room => isRoom(data),
  "room.updated": (data): data is Room => isRoom(data),
  "room.moved": (data): data is RoomMoved => {
    const { channelId, kind, roomIds } = members(data);
    return (
      text(channelId) &&
      (kind === "text" || kind === "voice") &&
      Array.isArray(roomIds) &&
      roomIds.every(text)
    );
  },
  "room.deleted": (data): data is RoomDeleted =>
    text(members(data).channelId) && text(members(data).id),
  "room.read": (data): data is RoomRead =>
    text(members(data).roomId) && position(members(data).seq),
  "message.created": (data): data is MessageCreated =>
    text(members(data).channelId) && text(members(data).roomId) && isMessage(members(data).message),
  "friendRequest.created": (data): data is FriendRequest => isFriendRequest(data),
  "friendRequest.deleted": (data): data is PersonGone => text(members(data).userId),
  "friend.added": (data): data is Friend => isFriend(data),
  "friend.removed": (data): data is PersonGone => text(members(data).userId),
  "directMessage.created": (data): data is DirectMessageCreated =>
    isUser(members(data).user) && isMessage(members(data).message),
  "directMessage.updated": (data): data is DirectMessageUpdated =>
    text(members(data).userId) && isMessage(members(data).message),
  "directChat.read": (data): data is DirectChatRead =>
    text(members(data).userId) && position(members(data).seq),
  "block.added": (data): data is Block => isBlock(data),
  "block.removed": (data): data is PersonGone => text(members(data).userId),
  "presence.updated": (data): data is PresenceUpdated =>
    text(members(data).userId) && typeof members(data).online === "boolean",
  "call.updated": (data): data is RoomCall => isRoomCall(data),
  "directCall.created": (data): data is DirectCall => isDirectCall(data),
  "directCall.answered": (data): data is DirectCall => isDirectCall(data),
  "directCall.ended": (data): data is DirectCallEnded => isDirectCallEnded(data),
};

// An own key of the table only, so that "constructor" or "toString" are no event types.
export function isRealtimeEventType(type: string): type is RealtimeEventType {
  return Object.hasOwn(payloadChecks, type);
}

export function isPayloadOf<K extends RealtimeEventType>(
  type: K,
  data: object,
): data is RealtimeEvents[K] {
  return (payloadChecks[type] as PayloadCheck<RealtimeEvents[K]>)(data);
}
