import { describe, expect, it } from "vitest";
import { homeLinkLabel } from "./homeLink";

describe("Home link name", () => {
  it.each([
    { chats: 0, requests: 0, name: "Home: friends and direct chats" },
    { chats: 1, requests: 0, name: "Home: friends and direct chats, 1 unread direct chat" },
    { chats: 0, requests: 1, name: "Home: friends and direct chats, 1 friend request" },
    {
      chats: 3,
      requests: 150,
      name: "Home: friends and direct chats, 3 unread direct chats, 150 friend requests",
    },
  ])("$chats chats and $requests requests", ({ chats, requests, name }) => {
    expect(homeLinkLabel(chats, requests)).toBe(name);
  });
});
