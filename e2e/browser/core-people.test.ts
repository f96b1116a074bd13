// The client core's friends, blocks and direct chats in Chromium: two signed-in users in two
// pages against the real service and its realtime sockets.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { corePagePassword, peopleInCorePages, type Person } from "../lib/corePeople";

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

  it("declines an incoming request and cancels an outgoing one, and both sides see it go", async () => {
    const [ana, bo, cy] = [await signedIn(), await signedIn(), await signedIn()];
    expect(await ask(ana, bo)).toBe("request");
    expect(await ask(ana, cy)).toBe("request");
    expect(await friendsOf(ana)).toBe(` | >${cy.id},>${bo.id}`);
    await eventually(() => friendsOf(bo), ` | <${ana.id}`);
    await eventually(() => friendsOf(cy), ` | <${ana.id}`);
    const drop = (person: Person, other: Person) =>
      person.page.evaluate((id) => window.quibCore.friends.dropFriendRequest(id), other.id);
    await drop(bo, ana); // declines
    expect(await friendsOf(bo)).toBe(" | ");
    await eventually(() => friendsOf(ana), ` | >${cy.id}`);
    await drop(ana, cy); // cancels
    expect(await friendsOf(ana)).toBe(" | ");
    await eventually(() => friendsOf(cy), " | ");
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
  // Sends once the open log is ready, as the composer does. Exactly once: the send itself tells
  // the subscribers, this one too, before it returns.
  const say = (person: Person, other: Person, text: string) =>
    person.page.evaluate(
      ([id, words]) => {
        const { logs } = window.quibCore.directChats.directChats;
        return new Promise<void>((resolve) => {
          let sent = false;
          const trySend = () => {
            if (sent || logs.state(id!).status !== "ready") return;
            sent = true;
            stop();
            logs.get(id!)!.send(words!);
            resolve();
          };
          const stop = logs.subscribe(trySend);
          trySend();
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

  it.each([
    ["accepted by the friend", "accepted"],
    ["withdrawn by its sender", "withdrawn"],
  ])("sends a channel invite into the chat, %s, and shows that in both logs", async (_, status) => {
    const [ana, bo] = await friendsPair();
    await open(ana, bo);
    await open(bo, ana);
    await eventually(() => logOf(bo, ana), []);
    const [channelId, inviteId] = await ana.page.evaluate(async (id) => {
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
      return [channel.id, (message.invite as { id: string }).id];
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
    if (status === "accepted")
      await bo.page.evaluate((id) => window.quibCore.channels.channels.acceptInvite(id), inviteId);
    else
      await ana.page.evaluate(
        ([channel, invite]) => window.quibCore.channels.channels.withdrawInvite(channel!, invite!),
        [channelId, inviteId],
      );
    await eventually(() => statusOf(bo, ana), [status]);
    await eventually(() => statusOf(ana, bo), [status]);
  });

  it("keeps unread counts and read positions in step across two devices of one user", async () => {
    const [ana, bo] = await friendsPair();
    const anaElsewhere = await signedIn.otherDevice(ana);
    await open(bo, ana);
    await eventually(() => logOf(bo, ana), []);
    await say(bo, ana, "one");
    await say(bo, ana, "two");
    const unread = (person: Person) =>
      person.page.evaluate(() => window.quibCore.directChats.unreadChatCount());
    for (const device of [ana, anaElsewhere]) {
      await eventually(() => chatsOf(device), [`${bo.id} 0/2`]);
      expect(await unread(device)).toBe(1);
    }
    await ana.page.evaluate((id) => window.quibCore.directChats.markChatRead(id, 1), bo.id);
    await eventually(() => chatsOf(anaElsewhere), [`${bo.id} 1/2`]);
    await open(anaElsewhere, bo);
    await eventually(() => logOf(anaElsewhere, bo), [1, 2]);
    await say(anaElsewhere, bo, "three");
    for (const device of [ana, anaElsewhere])
      await eventually(() => chatsOf(device), [`${bo.id} 3/3`]);
    expect(await unread(ana)).toBe(0);
    await eventually(() => chatsOf(bo), [`${ana.id} 2/3`]);
    expect(await unread(bo)).toBe(1);
  });
});

describe("profile and account", () => {
  // A small picture of each type the service takes, made by ImageMagick.
  const picture = (format: string) =>
    execFileSync("convert", ["-size", "90x60", "gradient:navy-gold", `${format}:-`]).toString(
      "base64",
    );
  const types: Array<[string, string]> = [
    ["png", "image/png"],
    ["jpeg", "image/jpeg"],
    ["webp", "image/webp"],
    ["gif", "image/gif"],
  ];

  // Ana and Bo are friends with a chat, in Ana's channel "Shared" where both are members.
  async function sharing(): Promise<[Person, Person, string]> {
    const [ana, bo] = await friendsPair();
    const [channelId, code] = await ana.page.evaluate(async () => {
      const { channels } = window.quibCore.channels;
      const channel = await channels.createChannel("Shared");
      const { code } = await channels.createInvite(channel.id, 3600, 0);
      return [channel.id, code];
    });
    await bo.page.evaluate(
      (text) => window.quibCore.channels.channels.acceptInviteCode(text),
      code,
    );
    await ana.page.evaluate(
      (id) =>
        window.quibCore.api.apiRequest("POST", `/api/direct-chats/${id}/messages`, {
          text: "from ana",
          nonce: crypto.randomUUID(),
        }),
      bo.id,
    );
    return [ana, bo, channelId];
  }

  it("shows an uploaded avatar of each type in the other user's member list and chat list", async () => {
    const [ana, bo, channelId] = await sharing();
    await bo.page.evaluate((id) => {
      window.quibCore.channels.channels.members.follow(id);
    }, channelId);
    const copies = () =>
      bo.page.evaluate(
        ([channel, id]) => {
          const { channels } = window.quibCore.channels;
          const member = channels.membersOf(channel!).value.find((entry) => entry.user.id === id);
          const chat = window.quibCore.directChats
            .directChatsState()
            .value.find((entry) => entry.user.id === id);
          return [member?.user.avatarUrl ?? null, chat?.user.avatarUrl ?? null];
        },
        [channelId, ana.id],
      );
    for (const [format, type] of types) {
      const url = await ana.page.evaluate(
        async ([bytes, mediaType]) => {
          const data = Uint8Array.from(atob(bytes!), (c) => c.charCodeAt(0));
          const user = await window.quibCore.profile.uploadAvatar(
            new Blob([data], { type: mediaType }),
          );
          return user.avatarUrl;
        },
        [picture(format), type],
      );
      expect(url, format).toMatch(/^\/api\/avatars\/[a-z2-7]{26}\.(jpg|png)$/);
      await eventually(copies, [url, url]);
      const width = await bo.page.evaluate(async (path) => {
        const image = new Image();
        image.src = window.quibCore.profile.avatarSource({
          id: "x",
          username: "x",
          nickname: null,
          avatarUrl: path,
          deleted: false,
        })!;
        await image.decode();
        return image.naturalWidth;
      }, url);
      expect(width, format).toBe(256);
    }
  });

  it("exports a file whose JSON holds the user's messages and not the other's", async () => {
    const [ana, bo] = await sharing();
    await bo.page.evaluate(
      (id) =>
        window.quibCore.api.apiRequest("POST", `/api/direct-chats/${id}/messages`, {
          text: "from bo",
          nonce: crypto.randomUUID(),
        }),
      ana.id,
    );
    const [download] = await Promise.all([
      ana.page.waitForEvent("download"),
      ana.page.evaluate(() => window.quibCore.account.exportAccountData()),
    ]);
    expect(download.suggestedFilename()).toBe(`quib-data-${ana.username}.json`);
    const data = JSON.parse(readFileSync((await download.path())!, "utf8"));
    const texts = (data.messages as Array<{ text: string }>).map((message) => message.text);
    expect(texts).toEqual(["from ana"]);
    expect(JSON.stringify(data)).not.toContain("from bo");
  });

  it("deletes an account only once its shared channel has another admin", async () => {
    const [ana, bo, channelId] = await sharing();
    const refused = await ana.page.evaluate(async (password) => {
      const { account } = window.quibCore;
      try {
        await account.deleteAccount(password);
        return null;
      } catch (failure) {
        return account.soleAdminChannels(failure);
      }
    }, corePagePassword);
    expect(refused).toEqual([{ id: channelId, name: "Shared" }]);
    await ana.page.evaluate(
      ([channel, id]) => window.quibCore.channels.channels.setMemberRole(channel!, id!, "admin"),
      [channelId, bo.id],
    );
    await ana.page.evaluate(
      (password) => window.quibCore.account.deleteAccount(password),
      corePagePassword,
    );
    expect(await ana.page.evaluate(() => window.quibCore.session.sessionState())).toEqual({
      status: "signed-out",
      why: "deleted",
    });
    const authors = await bo.page.evaluate(async (id) => {
      const answer = await window.quibCore.api.apiRequest<{
        messages: Array<{ author: { deleted: boolean } }>;
      }>("GET", `/api/direct-chats/${id}/messages`);
      return answer.messages.map((message) => message.author.deleted);
    }, ana.id);
    expect(authors).toEqual([true]);
    const again = await bo.page.evaluate(async (name) => {
      const answer = await fetch("/api/account", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({
          username: name,
          password: "another long password",
          transport: "bearer",
        }),
      });
      return (await answer.json()).error;
    }, ana.username);
    expect(again).toBe("username_taken");
  });
});
