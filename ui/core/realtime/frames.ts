import {
  isPayloadOf,
  isRealtimeEventType,
  type RealtimeEvent,
  type RealtimeEventType,
} from "./events";

// The frames of the connection itself; every other accepted frame is a domain event.
export type ConnectionFrame =
  | { type: "ready"; data: { pingInterval?: unknown } }
  | { type: "pong"; data?: unknown }
  | { type: "resync"; data?: unknown };

export type ServiceFrame = ConnectionFrame | RealtimeEvent;

// Called for a frame of a known event type whose payload is not what that type carries.
export type InvalidPayload = (type: RealtimeEventType, data: object) => void;

// Only text that parses to an object of a known type with, where required, an object as data, and
// for an event a payload of that event's shape. Anything else is dropped without a word, except a
// payload of the wrong shape, which is handed to `invalid`.
export function acceptFrame(raw: unknown, invalid?: InvalidPayload): ServiceFrame | null {
  if (typeof raw !== "string") return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    return null;
  }
  if (typeof parsed !== "object" || parsed === null) return null;
  const { type, data } = parsed as { type?: unknown; data?: unknown };
  if (typeof type !== "string") return null;
  if (type === "pong" || type === "resync") return { type, data };
  if (type !== "ready" && !isRealtimeEventType(type)) return null;
  if (typeof data !== "object" || data === null) return null;
  if (type === "ready") return { type, data };
  if (!isPayloadOf(type, data)) {
    invalid?.(type, data);
    return null;
  }
  return { type, data } as RealtimeEvent;
}

export const pingFrame = JSON.stringify({ type: "ping" });
