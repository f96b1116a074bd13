import { afterEach, describe, expect, it, vi } from "vitest";
import { ApiError, apiRequest } from "../../core/api";
import { directEndedText, directFailureText, joinFailureText, mediaEndedText } from "./texts";

const refused = (code: string, message = "The service said no.") =>
  new ApiError(409, code, message, null, { error: code, message });
const captureError = (name: string) => new DOMException("capture failed", name);

async function networkFailure(): Promise<unknown> {
  vi.stubGlobal("location", { origin: "https://quib.example" });
  vi.stubGlobal("fetch", () => Promise.reject(new TypeError("Failed to fetch")));
  return apiRequest("POST", "/api/direct-calls/u2").catch((failure: unknown) => failure);
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("a direct call ended by the service", () => {
  it.each([
    ["declined", "outgoing", "Ada declined the call."],
    ["declined", "incoming", "The call from Ada was declined on another device."],
    ["cancelled", "outgoing", "The call to Ada was cancelled on another device."],
    ["cancelled", "incoming", "Ada hung up."],
    ["unanswered", "outgoing", "Ada did not answer."],
    ["unanswered", "incoming", "The call from Ada rang out."],
    ["ended", "outgoing", "The call with Ada ended."],
    ["ended", "incoming", "The call with Ada ended."],
  ] as const)("%s, %s", (reason, direction, text) => {
    expect(directEndedText(reason, direction, "Ada")).toBe(text);
  });
});

describe("a call ended by its media connection", () => {
  it.each([
    ["left", "room", null],
    ["left", "direct", null],
    ["removed", "room", "You were taken out of Lobby."],
    ["removed", "direct", "The call with Lobby ended."],
    ["deleted", "room", "Lobby was deleted."],
    ["deleted", "direct", "The call with Lobby ended."],
    ["replaced", "room", "You joined Lobby on another device."],
    ["replaced", "direct", "You joined the call with Lobby on another device."],
    ["lost", "room", "The connection to Lobby was lost. Join again when you are back online."],
    ["lost", "direct", "The connection to the call with Lobby was lost."],
  ] as const)("%s, %s call", (reason, kind, text) => {
    expect(mediaEndedText(reason, kind, "Lobby")).toBe(text);
  });
});

const joinTable: [string, () => unknown, string][] = [
  [
    "room gone",
    () => refused("not_found"),
    "This voice room is gone, or you are no longer in its channel.",
  ],
  [
    "voice server down",
    () => refused("voice_unavailable"),
    "The voice server cannot be reached. Try again in a moment.",
  ],
  [
    "rate limited",
    () => refused("rate_limited"),
    "You joined too often. Wait a moment, then try again.",
  ],
  ["other refusal", () => refused("forbidden", "You may not do that."), "You may not do that."],
  [
    "microphone refused",
    () => captureError("NotAllowedError"),
    "Quib may not use your microphone. Allow it in the browser or in your system's privacy settings, then join again.",
  ],
  [
    "no microphone",
    () => captureError("NotFoundError"),
    "No microphone was found. Connect one, then join again.",
  ],
  [
    "microphone held",
    () => captureError("NotReadableError"),
    "Your microphone does not work, or another app holds it.",
  ],
  [
    "other capture error",
    () => captureError("OverconstrainedError"),
    "Quib could not connect to the voice server. Try again in a moment.",
  ],
  [
    "an answer without a credential",
    () => new TypeError("the service answered without a call credential"),
    "Quib could not connect to the voice server. Try again in a moment.",
  ],
  [
    "media server unreachable",
    () => new Error("could not establish pc connection"),
    "Quib could not connect to the voice server. Try again in a moment.",
  ],
  [
    "nothing usable",
    () => undefined,
    "Quib could not connect to the voice server. Try again in a moment.",
  ],
];

describe("a join that failed", () => {
  it.each(joinTable)("%s", (_, failure, text) => {
    expect(joinFailureText(failure())).toBe(text);
  });

  it("tells a request that never reached the service", async () => {
    expect(joinFailureText(await networkFailure())).toBe(
      "Quib cannot reach the server. Check your connection.",
    );
  });
});

describe("a direct call that could not start", () => {
  it.each([
    ["busy", "Ada is in another call. Try again later."],
    ["in_call", "You are in a call on another device. Hang up there first."],
    ["not_friends", "You can only call friends, and Ada is not one."],
    ["not_found", "The call from Ada ended before you answered."],
    ["rate_limited", "You called too often. Wait a moment, then try again."],
  ])("%s", (code, text) => {
    expect(directFailureText(refused(code), "Ada")).toBe(text);
  });

  it.each([
    [refused("voice_unavailable"), "The voice server cannot be reached. Try again in a moment."],
    [refused("forbidden", "You may not do that."), "You may not do that."],
    [
      captureError("NotAllowedError"),
      "Quib may not use your microphone. Allow it in the browser or in your system's privacy settings, then join again.",
    ],
    [
      new Error("could not establish pc connection"),
      "Quib could not connect to the voice server. Try again in a moment.",
    ],
  ])("falls through to the join text: %s", (failure, text) => {
    expect(directFailureText(failure, "Ada")).toBe(text);
  });

  it("falls through to the join text for a network failure", async () => {
    expect(directFailureText(await networkFailure(), "Ada")).toBe(
      "Quib cannot reach the server. Check your connection.",
    );
  });
});
