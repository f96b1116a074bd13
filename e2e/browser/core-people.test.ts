// The client core's friends, blocks and direct chats in Chromium: two signed-in users in two
// pages against the real service and its realtime sockets.
import { describe, expect, it } from "vitest";
import { peopleInCorePages, type Person } from "../lib/corePeople";

const signedIn = peopleInCorePages("ppl");

const eventually = <T>(read: () => Promise<T>, expected: T, timeout = 10_000) =>
  expect.poll(read, { timeout }).toEqual(expected);

// The person's friends and requests as "friends | requests", a request as its direction's sign
// and the other person's id.
const friendsOf = (person: Person) =>
  person.page.evaluate(() => {
    const { friends, requests } = window.quibCore.friends.friendsState().value;
    const sign = (direction: string) => (direction === "incoming" ? "<" : ">");
    return `${friends.map((entry) => entry.user.id).join(",")} | ${requests
      .map((entry) => sign(entry.direction) + entry.user.id)
      .join(",")}`;
  });

const ask = (from: Person, to: Person) =>
  from.page.evaluate(
    async (username) => (await window.quibCore.friends.askFriend(username)).kind,
    to.username,
  );

async function friendsPair(): Promise<[Person, Person]> {
  const [ana, bo] = [await signedIn(), await signedIn()];
  expect(await ask(ana, bo)).toBe("request");
  expect(await ask(bo, ana)).toBe("friend");
  await eventually(() => friendsOf(ana), `${bo.id} | `);
  return [ana, bo];
}

describe("friends between two users", () => {
  it("asks and accepts: the request reaches the other page, then both see the friendship", async () => {
    const [ana, bo] = [await signedIn(), await signedIn()];
    expect(await ask(ana, bo)).toBe("request");
    expect(await friendsOf(ana)).toBe(` | >${bo.id}`);
    await eventually(() => friendsOf(bo), ` | <${ana.id}`);
    expect(await bo.page.evaluate(() => window.quibCore.friends.incomingRequestCount())).toBe(1);
    await bo.page.evaluate((id) => window.quibCore.friends.acceptFriend(id), ana.id);
    expect(await friendsOf(bo)).toBe(`${ana.id} | `);
    await eventually(() => friendsOf(ana), `${bo.id} | `);
  });

  it("makes a mutual ask a friendship at once in both pages", async () => {
    const [ana, bo] = await friendsPair();
    expect(await friendsOf(bo)).toBe(`${ana.id} | `);
  });

  it("blocks a friend: the friendship ends at once and direct messages are refused both ways", async () => {
    const [ana, bo] = await friendsPair();
    await ana.page.evaluate((id) => window.quibCore.blocks.blockUser(id), bo.id);
    expect(await friendsOf(ana)).toBe(" | ");
    expect(await ana.page.evaluate(() => [...window.quibCore.blocks.blockedIds()])).toEqual([
      bo.id,
    ]);
    const refusal = (from: Person, to: Person) =>
      from.page.evaluate(async (id) => {
        const path = `/api/direct-chats/${encodeURIComponent(id)}/messages`;
        const sent = window.quibCore.api.apiRequest("POST", path, {
          text: "hi",
          nonce: crypto.randomUUID(),
        });
        return sent.then(
          () => "sent",
          (failure: { code?: string }) => failure.code,
        );
      }, to.id);
    expect([await refusal(ana, bo), await refusal(bo, ana)]).toEqual([
      "not_friends",
      "not_friends",
    ]);
    // The service keeps the block: the store's next load says the same.
    expect(
      await ana.page.evaluate(async () => {
        const answer = await window.quibCore.api.apiRequest<{
          blocks: Array<{ user: { id: string } }>;
        }>("GET", "/api/blocks");
        return answer.blocks.map((entry) => entry.user.id);
      }),
    ).toEqual([bo.id]);
  });
});

describe("direct chats between two friends", () => {
  // The person's chats as "other id readSeq/lastSeq", and their open log with the other as seqs.
  const chatsOf = (person: Person) =>
    person.page.evaluate(() =>
      window.quibCore.directChats
        .directChatsState()
        .value.map((chat) => `${chat.user.id} ${chat.readSeq}/${chat.last.seq}`),
    );
  const logOf = (person: Person, other: Person) =>
    person.page.evaluate(
      (id) =>
        window.quibCore.directChats.directChats.logs.state(id).messages.map((entry) => entry.seq),
      other.id,
    );
  const open = (person: Person, other: Person) =>
    person.page.evaluate((id) => {
      window.quibCore.directChats.directChats.logs.follow(id, id);
    }, other.id);
  // Sends once the open log is ready, as the composer does.
  const say = (person: Person, other: Person, text: string) =>
    person.page.evaluate(
      ([id, words]) => {
        const { logs } = window.quibCore.directChats.directChats;
        return new Promise<void>((resolve) => {
          const trySend = () => {
            if (logs.state(id!).status !== "ready") return false;
            logs.get(id!)!.send(words!);
            resolve();
            return true;
          };
          if (trySend()) return;
          const stop = logs.subscribe(() => {
            if (trySend()) stop();
          });
        });
      },
      [other.id, text],
    );

  it("carries messages both ways, with unread counts and the read position kept by the service", async () => {
    const [ana, bo] = await friendsPair();
    await open(ana, bo);
    await open(bo, ana);
    await eventually(() => logOf(bo, ana), []);
    await say(ana, bo, "hello");
    await eventually(() => logOf(bo, ana), [1]);
    await eventually(() => chatsOf(bo), [`${ana.id} 0/1`]);
    expect(await bo.page.evaluate(() => window.quibCore.directChats.unreadChatCount())).toBe(1);
    await say(bo, ana, "hi back");
    await eventually(() => logOf(ana, bo), [1, 2]);
    await eventually(() => chatsOf(bo), [`${ana.id} 2/2`]);
    await eventually(() => chatsOf(ana), [`${bo.id} 1/2`]);
    await ana.page.evaluate((id) => window.quibCore.directChats.markChatRead(id, 2), bo.id);
    expect(await chatsOf(ana)).toEqual([`${bo.id} 2/2`]);
    await eventually(
      () =>
        ana.page.evaluate(async () => {
          const answer = await window.quibCore.api.apiRequest<{
            chats: Array<{ readSeq: number }>;
          }>("GET", "/api/direct-chats");
          return answer.chats.map((chat) => chat.readSeq);
        }),
      [2],
    );
  });

  it("sends a channel invite into the chat, and shows its acceptance in both logs", async () => {
    const [ana, bo] = await friendsPair();
    await open(ana, bo);
    await open(bo, ana);
    await eventually(() => logOf(bo, ana), []);
    const inviteId = await ana.page.evaluate(async (id) => {
      const { channels } = window.quibCore.channels;
      const { directChats } = window.quibCore.directChats;
      const channel = await channels.createChannel("Invited");
      const friend = window.quibCore.friends
        .friendsState()
        .value.friends.find((entry) => entry.user.id === id);
      const message = await directChats.sendChannelInvite(
        friend!.user,
        channel.id,
        3600,
        crypto.randomUUID(),
      );
      return (message.invite as { id: string }).id;
    }, bo.id);
    const statusOf = (person: Person, other: Person) =>
      person.page.evaluate(
        (id) =>
          window.quibCore.directChats.directChats.logs
            .state(id)
            .messages.map((entry) => (entry.invite as { status?: string } | undefined)?.status),
        other.id,
      );
    await eventually(() => statusOf(bo, ana), ["open"]);
    await eventually(() => statusOf(ana, bo), ["open"]);
    await bo.page.evaluate((id) => window.quibCore.channels.channels.acceptInvite(id), inviteId);
    await eventually(() => statusOf(bo, ana), ["accepted"]);
    await eventually(() => statusOf(ana, bo), ["accepted"]);
  });
});
