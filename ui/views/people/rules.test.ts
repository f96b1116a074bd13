import { describe, expect, it } from "vitest";
import type { DirectChat } from "../../core/directChats/records";
import type { Friend, FriendRequest } from "../../core/friends/records";
import type { User } from "../../core/user";
import {
  closedText,
  directChatEntries,
  friendsByName,
  lastMessageText,
  personDetail,
  profileNote,
  requestsInOrder,
} from "./rules";

const user = (id: string, username: string, extra: Partial<User> = {}): User => ({
  id,
  username,
  nickname: null,
  avatarUrl: null,
  deleted: false,
  ...extra,
});
const friend = (person: User): Friend => ({ user: person, since: "2026-01-02T10:00:00.000Z" });
const request = (person: User, direction: FriendRequest["direction"]): FriendRequest => ({
  user: person,
  direction,
});
const chat = (person: User, authorId: string): DirectChat => ({
  user: person,
  readSeq: 1,
  last: { seq: 3, authorId, text: "see you", sentAt: "2026-01-02T10:00:00.000Z" },
});

const ada = user("u1", "ada");
const bo = user("u2", "bo", { nickname: "Bo B." });
const cy = user("u3", "cy");
const gone = user("u4", "x", { deleted: true, nickname: "Old" });

describe("request order", () => {
  it("puts incoming requests first, then outgoing, each in the store's order", () => {
    const list = [
      request(ada, "outgoing"),
      request(bo, "incoming"),
      request(cy, "outgoing"),
      request(gone, "incoming"),
    ];
    expect(requestsInOrder(list).map((entry) => entry.user.id)).toEqual(["u2", "u4", "u1", "u3"]);
  });
});

describe("friend order", () => {
  it("sorts by display name without regard to case or accents", () => {
    const names = ["Zoë", "emma", "Émile"].map((nickname, index) =>
      friend(user(`f${index}`, `name${index}`, { nickname })),
    );
    expect(friendsByName(names).map((entry) => entry.user.nickname)).toEqual([
      "Émile",
      "emma",
      "Zoë",
    ]);
  });
});

describe("detail lines", () => {
  it.each([
    { who: "a nickname shows the username", person: bo, parts: ["Online"], text: "bo · Online" },
    { who: "no nickname, no username", person: ada, parts: ["Offline"], text: "Offline" },
    { who: "a deleted account, no username", person: gone, parts: ["Blocked"], text: "Blocked" },
    { who: "nothing to add", person: ada, parts: [null], text: "" },
  ])("$who", ({ person, parts, text }) => {
    expect(personDetail(person, ...parts)).toBe(text);
  });

  it("marks the user's own last message", () => {
    expect(lastMessageText(chat(bo, "me"), "me")).toBe("You: see you");
    expect(lastMessageText(chat(bo, "u2"), "me")).toBe("see you");
  });
});

describe("closed texts and profile notes", () => {
  it.each([
    {
      state: "a friend",
      person: { user: bo, friend: friend(bo), formerFriend: false, blocked: false },
      closed: null,
      note: null,
    },
    {
      state: "a former friend",
      person: { user: bo, friend: null, formerFriend: true, blocked: false },
      closed: "You are no longer friends with Bo B.. Send them a friend request to write again.",
      note: "You are no longer friends.",
    },
    {
      state: "a blocked former friend",
      person: { user: bo, friend: null, formerFriend: true, blocked: true },
      closed: "You have blocked Bo B.. Neither of you can write here while the block lasts.",
      note: "You have blocked Bo B..",
    },
    {
      state: "a deleted account, blocked or not",
      person: { user: gone, friend: null, formerFriend: true, blocked: true },
      closed: "This account is deleted. You keep the chat, but nobody can write in it.",
      note: "This account is deleted.",
    },
    {
      state: "someone while the friends still load",
      person: { user: cy, friend: null, formerFriend: false, blocked: false },
      closed: null,
      note: null,
    },
  ])("$state", ({ person, closed, note }) => {
    expect({ closed: closedText(person), note: profileNote(person) }).toEqual({ closed, note });
  });
});

describe("direct chats list", () => {
  const chats = [chat(bo, "u2"), chat(cy, "u1")];
  it.each([
    { at: null, ids: ["u2", "u3"], why: "the store's order" },
    { at: "u1", ids: ["u1", "u2", "u3"], why: "a friend without a chat comes first while open" },
    { at: "u2", ids: ["u2", "u3"], why: "a friend with a chat keeps their place" },
    { at: "u9", ids: ["u2", "u3"], why: "a stranger without a chat is not added" },
  ])("$why", ({ at, ids }) => {
    const entries = directChatEntries(chats, [friend(ada), friend(bo)], at);
    expect(entries.map((entry) => entry.user.id)).toEqual(ids);
  });

  it("marks only friends as friends", () => {
    const entries = directChatEntries(chats, [friend(bo)], null);
    expect(entries.map((entry) => entry.friend)).toEqual([true, false]);
  });
});
