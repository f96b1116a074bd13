import { describe, expect, it } from "vitest";
import { ApiError } from "../../core/api";
import {
  cardStateText,
  expiryText,
  inviteCardState,
  inviteFailureText,
  inviteLink,
  joinHint,
  reachText,
  readInviteCode,
  redirectInviteCode,
  usesText,
} from "./inviteRules";

const code = "ABCDEFGHIJKLMNOPQRSTUVWXYZ".slice(0, 20) + "234567";

describe("reading a code", () => {
  it.each([
    ["a bare code", code, code],
    ["a whole link", `https://quib.example/invite#${code}`, code],
    ["lower case", code.toLowerCase(), code],
    [
      "spaces and line breaks",
      ` ${code.slice(0, 10)}\n${code.slice(10, 20)} ${code.slice(20)}\n`,
      code,
    ],
    ["dashes between groups", `${code.slice(0, 13)}-${code.slice(13)}`, code],
    ["only what follows the last #", `#WRONG#${code}`, code],
    ["25 characters", code.slice(1), null],
    ["27 characters", `${code}A`, null],
    ["the digit 1", `${code.slice(1)}1`, null],
    ["the digit 8", `8${code.slice(1)}`, null],
    ["nothing after the #", `https://quib.example/invite#`, null],
    ["empty text", "", null],
  ])("%s", (_, text, expected) => {
    expect(readInviteCode(text)).toBe(expected);
  });

  it("reads the code back from the link it builds", () => {
    expect(inviteLink(code, "https://quib.example")).toBe(`https://quib.example/invite#${code}`);
    expect(readInviteCode(inviteLink(code, "https://quib.example"))).toBe(code);
  });

  it.each([
    ["an invite link", { pathname: "/invite", hash: `#${code}` }, code],
    ["another path", { pathname: "/friends", hash: `#${code}` }, null],
    ["no fragment", { pathname: "/invite", hash: "" }, null],
    ["a broken code", { pathname: "/invite", hash: "#01JFZ8Q3W6X9Y2A4B5C7D8E9FG" }, null],
    ["no redirect", undefined, null],
  ])("a sign-in redirect from %s", (_, from, expected) => {
    expect(redirectInviteCode(from)).toBe(expected);
  });
});

describe("invite texts", () => {
  const now = Date.parse("2026-12-19T10:00:00Z");
  const at = (ms: number) => new Date(now + ms).toISOString();
  const minute = 60000;
  const hour = 60 * minute;
  const day = 24 * hour;

  it.each([
    ["36 hours", at(36 * hour), "Expires in 2 days"],
    ["a day", at(day), "Expires in 1 day"],
    ["7 days", at(7 * day), "Expires in 7 days"],
    ["90 minutes", at(90 * minute), "Expires in 2 hours"],
    ["89 minutes", at(89 * minute), "Expires in 1 hour"],
    ["59 minutes", at(59 * minute), "Expires in 59 minutes"],
    ["30 seconds", at(30000), "Expires in 1 minute"],
    ["1 ms", at(1), "Expires in 1 minute"],
    ["now", at(0), "Expired"],
    ["the past", at(-hour), "Expired"],
    ["an unreadable date", "soon", "Expired"],
  ])("expiry in %s", (_, expiresAt, text) => {
    expect(expiryText(expiresAt, now)).toBe(text);
  });

  it.each([
    [{ uses: 0 }, "Not used yet"],
    [{ uses: 1 }, "Used 1 time"],
    [{ uses: 3 }, "Used 3 times"],
    [{ uses: 0, maxUses: 1 }, "0 of 1 use"],
    [{ uses: 1, maxUses: 1 }, "1 of 1 use"],
    [{ uses: 2, maxUses: 5 }, "2 of 5 uses"],
  ])("uses %j", (invite, text) => {
    expect(usesText(invite)).toBe(text);
  });

  it.each([
    [0, "Works for 7 days, for anyone who has it."],
    [1, "Works for 7 days, for one person."],
    [25, "Works for 7 days, for up to 25 people."],
  ])("reach with limit %d", (limit, text) => {
    expect(reachText("7 days", limit)).toBe(text);
  });

  it.each([
    ["open, ahead", "open", at(day), "open"],
    ["open, at its expiry", "open", at(0), "expired"],
    ["open, past it", "open", at(-1), "expired"],
    ["open, an unreadable date", "open", "soon", "expired"],
    ["accepted, past its expiry", "accepted", at(-day), "accepted"],
    ["withdrawn, ahead", "withdrawn", at(day), "withdrawn"],
  ] as const)("the card of an invite %s is %s", (_, status, expiresAt, state) => {
    expect(inviteCardState({ status, expiresAt }, now)).toBe(state);
  });

  it.each([
    ["open", true, "Waiting for an answer · Expires in 2 days"],
    ["open", false, "Expires in 2 days"],
    ["accepted", true, "Accepted"],
    ["accepted", false, "You joined"],
    ["expired", true, "This invite expired"],
    ["withdrawn", false, "This invite was withdrawn"],
    ["gone", true, "This invite is no longer open"],
  ] as const)("the card's line for %s, mine %s", (state, mine, text) => {
    expect(cardStateText(state, mine, at(36 * hour), now)).toBe(text);
  });

  const refused = (code: string, status = 400) => new ApiError(status, code, "Refused.", null, {});
  it.each([
    [
      refused("invite_not_found", 404),
      "This invite has expired, been used up or been withdrawn. Ask for a new one.",
    ],
    [
      refused("removed", 403),
      "A channel admin removed you from this channel. To come back, ask for a new invite.",
    ],
    [refused("too_many_channels", 409), "You are in 100 channels. Leave one to join another."],
    [refused("too_many_invites", 409), "The channel has 100 invites. Withdraw one first."],
    [refused("already_member", 409), "They are a member of this channel already."],
    [
      refused("already_invited", 409),
      "You have invited them already. The invite is in your direct chat.",
    ],
    [refused("not_friends", 403), "You are no longer friends, so you cannot invite them."],
    [refused("not_found", 404), "That is gone already. Someone else may have changed the channel."],
    [refused("forbidden", 403), "Quib could not accept that. Reload the page and try again."],
    [refused("toString", 400), "Quib could not accept that. Reload the page and try again."],
    [
      new TypeError("Failed to fetch"),
      "Quib could not be reached. Check your connection and try again.",
    ],
  ])("failure %#", (failure, text) => {
    expect(inviteFailureText(failure)).toBe(text);
  });
});

describe("the hint where to paste a new link", () => {
  it.each([
    { platform: "linux" as const, hint: "In the Linux app, paste it under + › Join a channel." },
    {
      platform: "windows" as const,
      hint: "In the Windows app, paste it under + › Join a channel.",
    },
    { platform: null, hint: "In the Quib app, paste it under + › Join a channel." },
  ])("names the app on $platform", ({ platform, hint }) => {
    expect(joinHint(platform)).toBe(hint);
  });
});
