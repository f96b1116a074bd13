// The user's friends and the friend requests waiting for an answer in either direction, kept
// current from events, and the operations on them.
import { apiRequest, isApiError } from "../api";
import { createStoreModule } from "../stores/storeModule";
import type { Change } from "../stores/syncedStore";
import { sameUser, type User } from "../user";
import { isFriend, isFriendRequest, type Friend, type FriendRequest } from "./records";

export interface FriendsValue {
  friends: readonly Friend[];
  requests: readonly FriendRequest[];
}

export type AskAnswer =
  { kind: "friend"; friend: Friend } | { kind: "request"; request: FriendRequest };

export interface FriendsOptions {
  request?: typeof apiRequest;
}

const isListOf = <T>(value: unknown, check: (entry: unknown) => entry is T): value is T[] =>
  Array.isArray(value) && value.every(check);

const initial: FriendsValue = Object.freeze({ friends: [], requests: [] });
const encode = encodeURIComponent;

// Changes of the value, each the same value when it already says so.
const withoutRequest = (requests: readonly FriendRequest[], userId: string) =>
  requests.some((entry) => entry.user.id === userId)
    ? requests.filter((entry) => entry.user.id !== userId)
    : requests;

const withoutFriend = (friends: readonly Friend[], userId: string) =>
  friends.some((entry) => entry.user.id === userId)
    ? friends.filter((entry) => entry.user.id !== userId)
    : friends;

const changed = (value: FriendsValue, next: FriendsValue): FriendsValue =>
  next.friends === value.friends && next.requests === value.requests ? value : next;

export const requestCreated =
  (request: FriendRequest): Change<FriendsValue> =>
  (value) => {
    const first = value.requests[0];
    if (
      first !== undefined &&
      first.direction === request.direction &&
      sameUser(first.user, request.user)
    )
      return value;
    return { ...value, requests: [request, ...withoutRequest(value.requests, request.user.id)] };
  };

export const requestDeleted =
  (userId: string): Change<FriendsValue> =>
  (value) =>
    changed(value, { ...value, requests: withoutRequest(value.requests, userId) });

export const friendAdded =
  (friend: Friend): Change<FriendsValue> =>
  (value) =>
    changed(value, {
      friends: value.friends.some((entry) => entry.user.id === friend.user.id)
        ? value.friends
        : [...value.friends, friend],
      requests: withoutRequest(value.requests, friend.user.id),
    });

export const friendRemoved =
  (userId: string): Change<FriendsValue> =>
  (value) =>
    changed(value, { ...value, friends: withoutFriend(value.friends, userId) });

// A block ends the friendship and any request with that person.
export const personBlocked =
  (userId: string): Change<FriendsValue> =>
  (value) =>
    changed(value, {
      friends: withoutFriend(value.friends, userId),
      requests: withoutRequest(value.requests, userId),
    });

// Requests keep the copy they came with.
const userUpdated =
  (user: User): Change<FriendsValue> =>
  (value) =>
    value.friends.some((entry) => entry.user.id === user.id && !sameUser(entry.user, user))
      ? {
          ...value,
          friends: value.friends.map((entry) =>
            entry.user.id === user.id ? { ...entry, user } : entry,
          ),
        }
      : value;

// A "not_found" means the request, friendship or block is already gone: what the caller wanted.
export async function ignoringNotFound(work: Promise<unknown>): Promise<void> {
  try {
    await work;
  } catch (failure) {
    if (!(isApiError(failure) && failure.code === "not_found")) throw failure;
  }
}

export function createFriends(options: FriendsOptions = {}) {
  const request = options.request ?? apiRequest;
  const module = createStoreModule<FriendsValue>({
    initial,
    async fetcher() {
      const answer = await request<{ friends?: unknown; requests?: unknown } | null>(
        "GET",
        "/api/friends",
      );
      const { friends, requests } = answer ?? {};
      if (!isListOf(friends, isFriend) || !isListOf(requests, isFriendRequest))
        throw new TypeError("the service answered without friends and requests");
      return { friends, requests };
    },
    events: {
      "friendRequest.created": (data) => requestCreated(data),
      "friendRequest.deleted": (data) => requestDeleted(data.userId),
      "friend.added": (data) => friendAdded(data),
      "friend.removed": (data) => friendRemoved(data.userId),
      "user.updated": (user) => userUpdated(user),
    },
  });
  const apply = module.apply;

  let counted: FriendsValue | null = null;
  let incoming = 0;

  return {
    start: module.start,

    // Readers.
    subscribe: module.subscribe,
    friendsState: module.snapshot,
    incomingRequestCount() {
      const value = module.snapshot().value;
      if (value !== counted) {
        counted = value;
        incoming = value.requests.filter((entry) => entry.direction === "incoming").length;
      }
      return incoming;
    },

    // Used by the blocks store, whose blocking ends the friendship and requests.
    apply,

    // Operations: each changes the store only after the service answered.
    async askFriend(username: string): Promise<AskAnswer> {
      const answer = await request<{ friend?: unknown; request?: unknown }>(
        "POST",
        "/api/friends/requests",
        { username },
      );
      if (isFriend(answer?.friend)) {
        apply(friendAdded(answer.friend));
        return { kind: "friend", friend: answer.friend };
      }
      if (isFriendRequest(answer?.request)) {
        apply(requestCreated(answer.request));
        return { kind: "request", request: answer.request };
      }
      throw new TypeError("the service answered without a friend or a request");
    },
    async acceptFriend(userId: string): Promise<Friend> {
      const answer = await request<{ friend?: unknown }>(
        "POST",
        `/api/friends/requests/${encode(userId)}/accept`,
      );
      if (!isFriend(answer?.friend)) throw new TypeError("the service answered without a friend");
      apply(friendAdded(answer.friend));
      return answer.friend;
    },
    async dropFriendRequest(userId: string): Promise<void> {
      await ignoringNotFound(request("DELETE", `/api/friends/requests/${encode(userId)}`));
      apply(requestDeleted(userId));
    },
    async removeFriend(userId: string): Promise<void> {
      await ignoringNotFound(request("DELETE", `/api/friends/${encode(userId)}`));
      apply(friendRemoved(userId));
    },
  };
}

export type Friends = ReturnType<typeof createFriends>;

export const friends = createFriends();
export const startFriends = friends.start;
export const {
  friendsState,
  incomingRequestCount,
  askFriend,
  acceptFriend,
  dropFriendRequest,
  removeFriend,
} = friends;
