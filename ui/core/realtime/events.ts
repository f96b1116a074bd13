import { isUser, type User } from "../user";

// The e-mail state of the signed-in account, as the service pushes it.
export interface EmailRecord {
  address: string | null;
  pendingAddress: string | null;
}

// The payload of an event that no store reads yet: any object. A store that starts reading one
// gives it its own type and check here.
export type EventObject = Readonly<Record<string, unknown>>;

// Every domain event type the service pushes and the client accepts, with its payload; any other
// type is ignored.
export interface RealtimeEvents {
  "user.updated": User;
  "email.updated": EmailRecord;
  "channel.created": EventObject;
  "channel.updated": EventObject;
  "channel.deleted": EventObject;
  "member.added": EventObject;
  "member.updated": EventObject;
  "member.removed": EventObject;
  "room.created": EventObject;
  "room.updated": EventObject;
  "room.moved": EventObject;
  "room.deleted": EventObject;
  "room.read": EventObject;
  "message.created": EventObject;
  "friendRequest.created": EventObject;
  "friendRequest.deleted": EventObject;
  "friend.added": EventObject;
  "friend.removed": EventObject;
  "directMessage.created": EventObject;
  "directMessage.updated": EventObject;
  "directChat.read": EventObject;
  "block.added": EventObject;
  "block.removed": EventObject;
  "presence.updated": EventObject;
  "call.updated": EventObject;
  "directCall.created": EventObject;
  "directCall.answered": EventObject;
  "directCall.ended": EventObject;
}

export type RealtimeEventType = keyof RealtimeEvents;

// One accepted event: its type and the payload of that type.
export type RealtimeEvent = {
  [K in RealtimeEventType]: { type: K; data: RealtimeEvents[K] };
}[RealtimeEventType];

type PayloadCheck<T extends object> = (data: object) => data is T;

const anyObject = (data: object): data is EventObject => typeof data === "object";

function isEmailRecord(data: object): data is EmailRecord {
  const record = data as Record<string, unknown>;
  const isTextOrNull = (value: unknown) => value === null || typeof value === "string";
  return isTextOrNull(record.address) && isTextOrNull(record.pendingAddress);
}

const payloadChecks: { [K in RealtimeEventType]: PayloadCheck<RealtimeEvents[K]> } = {
  "user.updated": (data): data is User => isUser(data),
  "email.updated": isEmailRecord,
  "channel.created": anyObject,
  "channel.updated": anyObject,
  "channel.deleted": anyObject,
  "member.added": anyObject,
  "member.updated": anyObject,
  "member.removed": anyObject,
  "room.created": anyObject,
  "room.updated": anyObject,
  "room.moved": anyObject,
  "room.deleted": anyObject,
  "room.read": anyObject,
  "message.created": anyObject,
  "friendRequest.created": anyObject,
  "friendRequest.deleted": anyObject,
  "friend.added": anyObject,
  "friend.removed": anyObject,
  "directMessage.created": anyObject,
  "directMessage.updated": anyObject,
  "directChat.read": anyObject,
  "block.added": anyObject,
  "block.removed": anyObject,
  "presence.updated": anyObject,
  "call.updated": anyObject,
  "directCall.created": anyObject,
  "directCall.answered": anyObject,
  "directCall.ended": anyObject,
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
