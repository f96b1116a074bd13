import { DisconnectReason } from "livekit-client";
import { describe, expect, it } from "vitest";
import {
  applyGate,
  createTrackQueue,
  endReason,
  playbackVolume,
  reconnectDelay,
  speakingIds,
  wantsSubscription,
  type GateTracks,
} from "./rules";

describe("call engine rules", () => {
  it.each([
    [DisconnectReason.CLIENT_INITIATED, "left"],
    [DisconnectReason.PARTICIPANT_REMOVED, "removed"],
    [DisconnectReason.ROOM_DELETED, "deleted"],
    [DisconnectReason.DUPLICATE_IDENTITY, "replaced"],
    [DisconnectReason.SIGNAL_CLOSE, "lost"],
    [DisconnectReason.UNKNOWN_REASON, "lost"],
    [undefined, "lost"],
  ])("ends a call disconnected with %s as %s", (reason, expected) => {
    expect(endReason(reason)).toBe(expected);
  });

  // Retry count, time since the connection went → the wait before the next attempt.
  it.each([
    [0, 0, 0],
    [1, 200, 300],
    [2, 1_000, 1_000],
    [4, 5_000, 3_000],
    [9, 9_000, 3_000],
    [9, 9_001, null],
    [1, 11_700, 300],
    [1, 11_701, null],
    [0, 60_000, null],
  ])("retry %i after %i ms waits %s ms", (retryCount, elapsedMs, delay) => {
    expect(reconnectDelay({ retryCount, elapsedMs })).toBe(delay);
  });

  it.each<[string, boolean, boolean, boolean, { raw: boolean; processed: boolean | null }]>([
    ["silent, no suppressor", false, false, false, { raw: false, processed: null }],
    ["talking, no suppressor", false, true, false, { raw: true, processed: null }],
    ["talking while a suppressor waits", false, true, true, { raw: false, processed: null }],
    ["silent behind a suppressor", true, false, false, { raw: true, processed: false }],
    ["talking behind a suppressor", true, true, false, { raw: true, processed: true }],
  ])("gates %s", (_, suppressed, talking, pending, expected) => {
    const tracks: GateTracks = {
      raw: { enabled: !expected.raw },
      processed: suppressed ? { enabled: !expected.processed } : null,
    };
    applyGate(tracks, talking, pending);
    expect({ raw: tracks.raw.enabled, processed: tracks.processed?.enabled ?? null }).toEqual(
      expected,
    );
  });

  it("receives audio of everyone but the blocked, and decides nothing for other kinds", () => {
    const blocked = new Set(["bo"]);
    expect(wantsSubscription("audio", "ana", blocked)).toBe(true);
    expect(wantsSubscription("audio", "bo", blocked)).toBe(false);
    expect(wantsSubscription("video", "ana", blocked)).toBeNull();
  });

  it("leaves blocked people out of the speaking set", () => {
    const speakers = [{ identity: "ana" }, { identity: "bo" }, { identity: "me" }];
    expect([...speakingIds(speakers, new Set(["bo"]))]).toEqual(["ana", "me"]);
  });

  it.each([
    [0.4, false, 0.4],
    [0, false, 0],
    [1.5, false, 1],
    [-0.2, false, 0],
    [Number.NaN, false, 1],
    [1, true, 0],
    [Number.NaN, true, 0],
  ])("plays a volume of %s (blocked: %s) at %s", (volume, blocked, expected) => {
    expect(playbackVolume(volume, blocked)).toBe(expected);
  });
});

describe("track queue", () => {
  it("runs operations one at a time in order, and a failure fails only its own completion", async () => {
    const queue = createTrackQueue();
    const log: string[] = [];
    const step = (name: string, fail = false) =>
      queue(async () => {
        log.push(`start ${name}`);
        await new Promise((resolve) => setTimeout(resolve, 5));
        log.push(`end ${name}`);
        if (fail) throw new Error(name);
        return name;
      });
    const results = await Promise.allSettled([step("a"), step("b", true), step("c")]);
    expect(log).toEqual(["start a", "end a", "start b", "end b", "start c", "end c"]);
    expect(results.map((result) => result.status)).toEqual(["fulfilled", "rejected", "fulfilled"]);
  });
});
