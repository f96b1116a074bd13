import { describe, expect, it } from "vitest";
import { ApiError } from "../../core/api";
import {
  blockFailureText,
  channelFailureText,
  friendFailureText,
  generalFailureText,
  retryWhen,
  serverMessageAsFieldError,
} from "./failures";

const refused = (code: string, status = 400, retryAfter: number | null = null) =>
  new ApiError(status, code, "The service said no.", retryAfter, { error: code });

describe("general failure text", () => {
  it.each([
    [
      "rate limited, 61 s",
      refused("rate_limited", 429, 61),
      "Too many attempts. Try again in 2 minutes.",
    ],
    [
      "rate limited, 0 s",
      refused("rate_limited", 429, 0),
      "Too many attempts. Try again in a minute.",
    ],
    [
      "rate limited, 59 s",
      refused("rate_limited", 429, 59),
      "Too many attempts. Try again in a minute.",
    ],
    [
      "rate limited, 60 s",
      refused("rate_limited", 429, 60),
      "Too many attempts. Try again in a minute.",
    ],
    [
      "rate limited, 3600 s",
      refused("rate_limited", 429, 3600),
      "Too many attempts. Try again in 60 minutes.",
    ],
    ["rate limited, no wait", refused("rate_limited", 429), "Too many attempts. Try again later."],
    [
      "rate_limited wins over a server status",
      refused("rate_limited", 503, 30),
      "Too many attempts. Try again in a minute.",
    ],
    ["server fault", refused("unknown", 500), "Quib could not finish that. Try again in a moment."],
    [
      "gateway fault",
      refused("unknown", 503),
      "Quib could not finish that. Try again in a moment.",
    ],
    [
      "refusal",
      refused("whatever", 409),
      "Quib could not accept that. Reload the page and try again.",
    ],
    [
      "network failure",
      new TypeError("Failed to fetch"),
      "Quib could not be reached. Check your connection and try again.",
    ],
    [
      "anything else thrown",
      "boom",
      "Quib could not be reached. Check your connection and try again.",
    ],
  ])("%s", (_, failure, expected) => {
    expect(generalFailureText(failure)).toBe(expected);
  });

  it.each([
    [null, "later"],
    [1, "in a minute"],
    [120, "in 2 minutes"],
    [121, "in 3 minutes"],
  ])("retry after %j is %j", (seconds, expected) => {
    expect(retryWhen(seconds)).toBe(expected);
  });
});

describe("failure tables by code", () => {
  it.each([
    [
      channelFailureText,
      "last_admin",
      "You are the only channel admin. Make another member a channel admin first.",
    ],
    [channelFailureText, "forbidden", "Only channel admins can do that."],
    [
      channelFailureText,
      "not_found",
      "That is gone already. Someone else may have changed the channel.",
    ],
    [
      channelFailureText,
      "too_many_channels",
      "You are in 100 channels. Leave one to create another.",
    ],
    [
      channelFailureText,
      "too_many_rooms",
      "This channel has 100 rooms. Delete one to create another.",
    ],
    [friendFailureText, "no_user", "No one has that username. Check the spelling."],
    [friendFailureText, "own_username", "That is your own username."],
    [friendFailureText, "already_friends", "You are friends already."],
    [friendFailureText, "already_asked", "You have sent them a request already."],
    [
      friendFailureText,
      "too_many_friends",
      "One of you has 1000 friends, the most anyone can have.",
    ],
    [
      friendFailureText,
      "too_many_waiting",
      "You have 100 requests waiting for an answer. Cancel one first.",
    ],
    [friendFailureText, "blocked", "You have blocked them. Unblock them first."],
    [
      friendFailureText,
      "not_found",
      "That is gone already. It may have changed on another device.",
    ],
    [blockFailureText, "own_user", "You cannot block yourself."],
    [
      blockFailureText,
      "too_many_blocked",
      "You have blocked 1000 people, the most anyone can. Unblock someone first.",
    ],
    [blockFailureText, "not_found", "That account is gone."],
  ])("%#: %s", (table, code, expected) => {
    expect(table(refused(code))).toBe(expected);
  });

  it.each([channelFailureText, friendFailureText, blockFailureText])(
    "falls back to the general text (%#)",
    (table) => {
      expect(table(refused("rate_limited", 429, 61))).toBe(
        "Too many attempts. Try again in 2 minutes.",
      );
      expect(table(refused("toString"))).toBe(
        "Quib could not accept that. Reload the page and try again.",
      );
      expect(table(new TypeError("Failed to fetch"))).toBe(
        "Quib could not be reached. Check your connection and try again.",
      );
    },
  );
});

describe("server message as field error", () => {
  it.each([
    ["name is too long", "Name is too long."],
    ["Name is too long.", "Name is too long."],
    ["émoji only", "Émoji only."],
    ["😀 is not allowed", "😀 is not allowed."],
    ["", "Quib could not accept that. Reload the page and try again."],
  ])("%j gives %j", (message, expected) => {
    expect(serverMessageAsFieldError(message)).toBe(expected);
  });
});
