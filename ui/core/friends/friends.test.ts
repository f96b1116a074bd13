import { describe, expect, it, vi } from "vitest";
import { fakeRequest, flush, person, stopsAfterEach } from "../../test/fakeRequest";
import { ApiError } from "../api";
import { publishEvent, publishResync } from "../realtime/eventBus";
import type { RealtimeEventType, RealtimeEvents } from "../realtime/events";
import { createFriends, type Friends, type FriendsValue } from "./friends";
import type { Friend, FriendRequest } from "./records";

const since = "2026-01-01T00:00:00.000Z";
const friend = (id: string): Friend => ({ user: person(id), since });
const incoming = (id: string): FriendRequest => ({ user: person(id), direction: "incoming" });
const outgoing = (id: string): FriendRequest => ({ user: person(id), direction: "outgoing" });
const refused = (code: string) => new ApiError(404, code, "No.", null, {});

const stops = stopsAfterEach();

// Ana is a friend; Bo asked the user and the user asked Cy.
const loaded: FriendsValue = {
  friends: [friend("ana")],
  requests: [incoming("bo"), outgoing("cy")],
};

async function started(value: FriendsValue = loaded) {
  const api = fakeRequest();
  api.answer("GET /api/friends", value);
  const friends = createFriends({ request: api.request });
  stops.push(friends.start());
  await flush();
  return { api, friends };
}

// A short form of the value: "friends | requests", a request as its direction's sign and id.
const shown = ({ friends, requests }: FriendsValue) =>
  `${friends.map((entry) => entry.user.id).join(",")} | ${requests
    .map((entry) => `${entry.direction === "incoming" ? "<" : ">"}${entry.user.id}`)
    .join(",")}`;

type Event = { [K in RealtimeEventType]: [K, RealtimeEvents[K]] }[RealtimeEventType];
const publish = ([type, data]: Event) =>
  (publishEvent as (type: RealtimeEventType, data: unknown) => void)(type, data);

describe("friends: events", () => {
  it.each<{ what: string; event: Event; after: string | "same" }>([
    {
      what: "a new request goes first",
      event: ["friendRequest.created", incoming("dee")],
      after: "ana | <dee,<bo,>cy",
    },
    {
      what: "a request from someone with one replaces it and moves to the front",
      event: ["friendRequest.created", incoming("cy")],
      after: "ana | <cy,<bo",
    },
    {
      what: "the request already first",
      event: ["friendRequest.created", incoming("bo")],
      after: "same",
    },
    {
      what: "a request withdrawn",
      event: ["friendRequest.deleted", { userId: "bo" }],
      after: "ana | >cy",
    },
    {
      what: "a request already gone",
      event: ["friendRequest.deleted", { userId: "x" }],
      after: "same",
    },
    {
      what: "a new friend goes last and their request goes",
      event: ["friend.added", friend("cy")],
      after: "ana,cy | <bo",
    },
    { what: "a friend already there", event: ["friend.added", friend("ana")], after: "same" },
    { what: "a friend removed", event: ["friend.removed", { userId: "ana" }], after: " | <bo,>cy" },
    { what: "a friend already gone", event: ["friend.removed", { userId: "bo" }], after: "same" },
    {
      what: "a copy of a friend that says the same",
      event: ["user.updated", person("ana")],
      after: "same",
    },
    {
      what: "a changed user who only has a request",
      event: ["user.updated", { ...person("bo"), nickname: "Bo" }],
      after: "same",
    },
  ])("$what", async ({ event, after }) => {
    const { friends } = await started();
    const before = friends.friendsState();
    publish(event);
    if (after === "same") expect(friends.friendsState()).toBe(before);
    else expect(shown(friends.friendsState().value)).toBe(after);
  });

  it("keeps the friends list but drops the request when someone already a friend is added", async () => {
    const { friends } = await started({ friends: [friend("bo")], requests: [incoming("bo")] });
    const before = friends.friendsState().value;
    publishEvent("friend.added", friend("bo"));
    expect(friends.friendsState().value.friends).toBe(before.friends);
    expect(friends.friendsState().value.requests).toEqual([]);
  });

  it("gives a friend the newer user record, and leaves requests with theirs", async () => {
    const { friends } = await started({ friends: [friend("bo")], requests: [incoming("cy")] });
    publishEvent("user.updated", { ...person("bo"), nickname: "Bo" });
    publishEvent("user.updated", { ...person("cy"), nickname: "Cy" });
    const value = friends.friendsState().value;
    expect(value.friends).toEqual([{ user: { ...person("bo"), nickname: "Bo" }, since }]);
    expect(value.requests).toEqual([incoming("cy")]);
  });

  it("counts incoming requests only", async () => {
    const { friends } = await started();
    expect(friends.incomingRequestCount()).toBe(1);
    publishEvent("friendRequest.created", incoming("dee"));
    publishEvent("friendRequest.created", outgoing("eve"));
    expect(friends.incomingRequestCount()).toBe(2);
  });

  it("reloads on resync, and stops back to an empty loading value that follows nothing", async () => {
    const { api, friends } = await started();
    api.calls.length = 0;
    publishResync();
    await flush();
    expect(api.lines()).toEqual(["GET /api/friends"]);
    const notified = vi.fn();
    friends.subscribe(notified);
    stops.shift()!();
    expect(notified).toHaveBeenCalledTimes(1);
    expect(friends.friendsState()).toEqual({
      status: "loading",
      value: { friends: [], requests: [] },
    });
    publishEvent("friend.added", friend("dee"));
    expect(friends.friendsState().value.friends).toEqual([]);
  });

  it("fails a first load whose answer has no lists", async () => {
    const { friends } = await started({ friends: [{ user: null }], requests: [] } as never);
    expect(friends.friendsState()).toEqual({
      status: "failed",
      value: { friends: [], requests: [] },
    });
  });
});

describe("friends: operations", () => {
  it("asks someone who had already asked: the friend and the end of their request in one change", async () => {
    const { api, friends } = await started();
    api.answer("POST /api/friends/requests", { friend: friend("bo") });
    const notified = vi.fn();
    friends.subscribe(notified);
    expect(await friends.askFriend("user_bo")).toEqual({ kind: "friend", friend: friend("bo") });
    expect(api.calls.at(-1)!.body).toEqual({ username: "user_bo" });
    expect(shown(friends.friendsState().value)).toBe("ana,bo | >cy");
    expect(notified).toHaveBeenCalledTimes(1);
  });

  it("asks someone new: the request goes first", async () => {
    const { api, friends } = await started();
    api.answer("POST /api/friends/requests", { request: outgoing("dee") });
    expect(await friends.askFriend("user_dee")).toEqual({
      kind: "request",
      request: outgoing("dee"),
    });
    expect(shown(friends.friendsState().value)).toBe("ana | >dee,<bo,>cy");
  });

  it.each([
    { what: "a refusal", answer: new ApiError(409, "already_friends", "No.", null, {}) },
    { what: "an answer with neither record", answer: { request: { user: person("dee") } } },
  ])("changes nothing on $what", async ({ answer }) => {
    const { api, friends } = await started();
    api.answer("POST /api/friends/requests", answer);
    const before = friends.friendsState();
    await expect(friends.askFriend("user_dee")).rejects.toBeInstanceOf(Error);
    expect(friends.friendsState()).toBe(before);
  });

  it("accepts a request: the friend is added and the request goes", async () => {
    const { api, friends } = await started();
    api.answer("POST /api/friends/requests/bo/accept", { friend: friend("bo") });
    expect(await friends.acceptFriend("bo")).toEqual(friend("bo"));
    expect(shown(friends.friendsState().value)).toBe("ana,bo | >cy");
  });

  it.each([
    {
      what: "declining",
      line: "DELETE /api/friends/requests/bo",
      run: (friends: Friends) => friends.dropFriendRequest("bo"),
      after: "ana | >cy",
    },
    {
      what: "removing a friend",
      line: "DELETE /api/friends/ana",
      run: (friends: Friends) => friends.removeFriend("ana"),
      after: " | <bo,>cy",
    },
  ])("counts an answer not_found when $what as done", async ({ line, run, after }) => {
    const { api, friends } = await started();
    api.answer(line, refused("not_found"));
    await run(friends);
    expect(shown(friends.friendsState().value)).toBe(after);
  });

  it("keeps the request when dropping it failed otherwise", async () => {
    const { api, friends } = await started();
    api.answer("DELETE /api/friends/requests/bo", new TypeError("Failed to fetch"));
    await expect(friends.dropFriendRequest("bo")).rejects.toBeInstanceOf(TypeError);
    expect(shown(friends.friendsState().value)).toBe("ana | <bo,>cy");
  });

  it("encodes user ids in paths", async () => {
    const { api, friends } = await started();
    api.answer("DELETE /api/friends/a%2F..%3Fb", undefined);
    await friends.removeFriend("a/..?b");
    expect(api.lines().at(-1)).toBe("DELETE /api/friends/a%2F..%3Fb");
  });
});
