import { describe, expect, it, vi } from "vitest";
import { acceptFrame } from "./frames";

describe("frame acceptance", () => {
  it.each([
    { raw: '{"type":"ready","data":{"pingInterval":1000}}', accepted: true },
    { raw: '{"type":"pong"}', accepted: true },
    { raw: '{"type":"pong","data":null}', accepted: true },
    { raw: '{"type":"resync"}', accepted: true },
    { raw: '{"type":"room.read","data":{"roomId":"r1","seq":1}}', accepted: true },
    { raw: '{"type":"room.read","data":{"seq":1}}', accepted: false },
    { raw: '{"type":"message.created"}', accepted: false },
    { raw: '{"type":"message.created","data":null}', accepted: false },
    { raw: '{"type":"message.created","data":"text"}', accepted: false },
    { raw: '{"type":"ready"}', accepted: false },
    { raw: '{"type":"constructor","data":{}}', accepted: false },
    { raw: '{"type":"toString","data":{}}', accepted: false },
    { raw: '{"type":"__proto__","data":{}}', accepted: false },
    { raw: '{"type":"ping","data":{}}', accepted: false },
    { raw: '{"type":7,"data":{}}', accepted: false },
    { raw: "null", accepted: false },
    { raw: '"pong"', accepted: false },
    { raw: "{not json", accepted: false },
    { raw: new ArrayBuffer(4), accepted: false },
  ])("$raw accepted: $accepted", ({ raw, accepted }) => {
    expect(acceptFrame(raw) !== null).toBe(accepted);
  });

  const ana = { id: "u1", username: "ana", nickname: null, avatarUrl: null, deleted: false };
  const at = "2026-01-01T00:00:00.000Z";
  const message = { id: "m1", seq: 1, author: ana, text: "hi", sentAt: at };

  it.each([
    { name: "a whole user record", type: "user.updated", data: ana, valid: true },
    { name: "a nickname", type: "user.updated", data: { ...ana, nickname: "Ana" }, valid: true },
    {
      name: "no deleted flag",
      type: "user.updated",
      data: { ...ana, deleted: undefined },
      valid: false,
    },
    { name: "a numeric id", type: "user.updated", data: { ...ana, id: 1 }, valid: false },
    {
      name: "an avatar that is no text",
      type: "user.updated",
      data: { ...ana, avatarUrl: 3 },
      valid: false,
    },
    { name: "an array", type: "user.updated", data: [ana], valid: false },
    {
      name: "both addresses",
      type: "email.updated",
      data: { address: "a@b.example", pendingAddress: null },
      valid: true,
    },
    {
      name: "an address that is no text",
      type: "email.updated",
      data: { address: 5, pendingAddress: null },
      valid: false,
    },
    { name: "no pending address", type: "email.updated", data: { address: null }, valid: false },
    { name: "a friend", type: "friend.added", data: { user: ana, since: at }, valid: true },
    { name: "no since", type: "friend.added", data: { user: ana }, valid: false },
    {
      name: "an unknown direction",
      type: "friendRequest.created",
      data: { user: ana, direction: "sideways" },
      valid: false,
    },
    { name: "a user id", type: "block.removed", data: { userId: "u1" }, valid: true },
    { name: "a user instead of an id", type: "friend.removed", data: { user: ana }, valid: false },
    { name: "a user record", type: "block.added", data: { user: ana }, valid: true },
    {
      name: "the other person and a message",
      type: "directMessage.created",
      data: { user: ana, message },
      valid: true,
    },
    {
      name: "a message at position 0",
      type: "directMessage.updated",
      data: { userId: "u1", message: { ...message, seq: 0 } },
      valid: false,
    },
    { name: "a position", type: "directChat.read", data: { userId: "u1", seq: 4 }, valid: true },
    {
      name: "a fractional position",
      type: "directChat.read",
      data: { userId: "u1", seq: 1.5 },
      valid: false,
    },
  ])("a $type payload with $name is valid: $valid", ({ type, data, valid }) => {
    const invalid = vi.fn();
    const frame = acceptFrame(JSON.stringify({ type, data, extra: 1 }), invalid);
    expect(frame).toEqual(valid ? { type, data } : null);
    expect(invalid).toHaveBeenCalledTimes(valid ? 0 : 1);
    if (!valid) expect(invalid).toHaveBeenCalledWith(type, data);
  });

  it.each([
    '{"type":"constructor","data":{}}',
    '{"type":"ready"}',
    '{"type":"user.updated"}',
    "{oops",
  ])("drops %s without calling it a malformed payload", (raw) => {
    const invalid = vi.fn();
    expect(acceptFrame(raw, invalid)).toBeNull();
    expect(invalid).not.toHaveBeenCalled();
  });
});
