import { describe, expect, it } from "vitest";
import { publishEvent, publishResync } from "../realtime/eventBus";
import { createKeyedStoreModule, createStoreModule } from "./storeModule";

interface Friend {
  id: string;
}

const friendAdded = (id: string) => ({
  user: { id, username: id, nickname: null, avatarUrl: null, deleted: false },
  since: "2026-01-01T00:00:00.000Z",
});

function friendsModule() {
  const answers: Array<(friends: Friend[]) => void> = [];
  const module = createStoreModule<Friend[]>({
    initial: [],
    fetcher: () => new Promise((resolve) => answers.push(resolve)),
    events: {
      "friend.added": (data) => (friends) => {
        const added = { id: data.user.id };
        return friends.some((friend) => friend.id === added.id) ? friends : [...friends, added];
      },
      "friend.removed": (data) => (friends) =>
        friends.some((friend) => friend.id === data.userId)
          ? friends.filter((friend) => friend.id !== data.userId)
          : friends,
    },
  });
  let notifications = 0;
  module.subscribe(() => (notifications += 1));
  return { module, answers, notifications: () => notifications };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("store module", () => {
  it("loads on start, follows its events and reloads on resync", async () => {
    const { module, answers } = friendsModule();
    const stop = module.start();
    answers[0]!([{ id: "a" }]);
    await flush();
    publishEvent("friend.added", friendAdded("b"));
    publishEvent("friend.added", friendAdded("b"));
    expect(module.snapshot()).toEqual({ status: "ready", value: [{ id: "a" }, { id: "b" }] });
    publishResync();
    publishEvent("friend.removed", { userId: "a" });
    answers[1]!([{ id: "a" }, { id: "c" }]);
    await flush();
    expect(module.snapshot().value).toEqual([{ id: "c" }]);
    stop();
  });

  it("stops back to a fresh loading value and follows nothing any more", async () => {
    const { module, answers, notifications } = friendsModule();
    const stop = module.start();
    answers[0]!([{ id: "a" }]);
    await flush();
    const before = notifications();
    stop();
    expect(notifications()).toBe(before + 1);
    expect(module.snapshot()).toEqual({ status: "loading", value: [] });
    publishEvent("friend.added", friendAdded("b"));
    publishResync();
    expect(answers).toHaveLength(1);
    expect(module.snapshot().value).toEqual([]);
  });

  it("drops a load that was in flight when it stopped", async () => {
    const { module, answers } = friendsModule();
    const stop = module.start();
    stop();
    answers[0]!([{ id: "previous user's friend" }]);
    await flush();
    expect(module.snapshot()).toEqual({ status: "loading", value: [] });
  });
});

const joined = (channelId: string, userId: string) => ({
  channel: { id: channelId, name: "Channel" },
  member: {
    user: { id: userId, username: userId, nickname: null, avatarUrl: null, deleted: false },
    role: "member" as const,
  },
});

describe("keyed store module", () => {
  it("applies events to its entries, reloads watched keys on resync and forgets all on stop", async () => {
    const fetched: string[] = [];
    const members = createKeyedStoreModule<string, string[]>({
      initial: [],
      fetcher: async (channel) => {
        fetched.push(channel);
        return [`${channel}-admin`];
      },
      events: {
        "member.added": (data, store) => {
          const userId = data.member.user.id;
          store.apply(data.channel.id, (ids) => (ids.includes(userId) ? ids : [...ids, userId]));
        },
      },
    });
    const stop = members.start();
    members.store.follow("c1");
    members.store.follow("c2")();
    await flush();
    publishEvent("member.added", joined("c1", "u9"));
    expect(members.store.state("c1").value).toEqual(["c1-admin", "u9"]);
    publishResync();
    await flush();
    expect(fetched).toEqual(["c1", "c2", "c1"]);
    expect(members.store.state("c2").status).toBe("loading");
    stop();
    expect(members.store.state("c1")).toEqual({ status: "loading", value: [] });
    publishResync();
    publishEvent("member.added", joined("c1", "u8"));
    expect(fetched).toHaveLength(3);
  });
});
