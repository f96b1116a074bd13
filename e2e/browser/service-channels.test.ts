// Channels over real sockets: people meet through an invite link, rooms change, messages are
// sent and paged, and each event reaches exactly the people it concerns. Then many senders at
// once, and a restart between sends.
import { describe, expect, test } from "vitest";
import { useService } from "../lib/fixtures";
import { startService } from "../lib/service";
import type { TestSocket } from "../lib/websocket";
import {
  call,
  channelWith,
  framesSoFar,
  ok,
  openSocket,
  register,
  signIn,
  type Account,
  type Frame,
} from "./service-client";

const service = useService();

// The frames of one socket without presence, which its own test follows.
async function events(socket: TestSocket): Promise<Frame[]> {
  return (await framesSoFar(socket)).filter((frame) => frame.type !== "presence.updated");
}

// What each socket got since the last look, by name.
async function eventsOf(sockets: Record<string, TestSocket>): Promise<Record<string, Frame[]>> {
  const seen: Record<string, Frame[]> = {};
  for (const [name, socket] of Object.entries(sockets)) seen[name] = await events(socket);
  return seen;
}

describe("three people in a channel", () => {
  test("meet by link, change rooms, talk, read, and hear only what concerns them", async () => {
    const [alice, bob, carol, dave] = (await Promise.all(
      [1, 2, 3, 4].map(() => register(service)),
    )) as [Account, Account, Account, Account];
    const sockets = {
      alice: await openSocket(service, { token: alice.token }),
      alicePhone: await openSocket(service, { token: await signIn(service, alice) }),
      bob: await openSocket(service, { token: bob.token }),
      carol: await openSocket(service, { token: carol.token }),
      dave: await openSocket(service, { token: dave.token }), // never in the channel
    };
    const nothing = { alice: [], alicePhone: [], bob: [], carol: [], dave: [] };
    // What the channel's members got, and the outsider not.
    const toMembers = (frames: Frame[]) => ({
      ...nothing,
      alice: frames,
      alicePhone: frames,
      bob: frames,
      carol: frames,
    });
    await eventsOf(sockets);

    const { channel } = await ok(service, "POST", "/api/channels", {
      token: alice.token,
      body: { name: "  Tea   house " },
    });
    expect(channel).toEqual({ id: expect.any(String), name: "Tea house" });
    expect(await eventsOf(sockets)).toEqual({
      ...nothing,
      alice: [{ type: "channel.created", data: channel }],
      alicePhone: [{ type: "channel.created", data: channel }],
    });
    const base = `/api/channels/${channel.id}`;

    // An invite link, previewed and accepted by two people.
    const created = await ok(service, "POST", `${base}/invites`, {
      token: alice.token,
      body: { expiresIn: 3600, maxUses: 2 },
    });
    expect(created.code).toMatch(/^[A-Z2-7]{26}$/);
    expect(created.invite).toMatchObject({ uses: 0, maxUses: 2, createdBy: { id: alice.userId } });
    const preview = await ok(service, "POST", "/api/invites/preview", {
      body: { code: created.code },
    });
    expect(preview.invite).toEqual({
      channel,
      members: 1,
      invitedBy: expect.objectContaining({ id: alice.userId, username: alice.username }),
      expiresAt: created.invite.expiresAt,
    });
    const aliceUser = preview.invite.invitedBy;
    for (const [joiner, name] of [
      [bob, "bob"],
      [carol, "carol"],
    ] as const) {
      const joined = await ok(service, "POST", "/api/invites/accept", {
        token: joiner.token,
        body: { code: created.code },
      });
      expect(joined.channel).toEqual(channel);
      const added = {
        type: "member.added",
        data: {
          channel,
          member: { user: expect.objectContaining({ id: joiner.userId }), role: "member" },
        },
      };
      const seen = await eventsOf(sockets);
      expect(seen.alice).toEqual([added]);
      expect(seen.alicePhone).toEqual([added]);
      expect(seen.bob).toEqual([added]);
      expect(seen.carol).toEqual(name === "carol" ? [added] : []);
      expect(seen.dave).toEqual([]);
    }
    // Used up: a third person is turned away, and the channel did not change.
    const third = await call(service, "POST", "/api/invites/accept", {
      token: dave.token,
      body: { code: created.code },
    });
    expect(third.body.error).toBe("invite_not_found");
    const members = await ok(service, "GET", `${base}/members`, { token: bob.token });
    expect(members.members.map((m: { user: { id: string } }) => m.user.id)).toEqual([
      alice.userId,
      bob.userId,
      carol.userId,
    ]);
    expect(members.members[0]).toEqual({ user: aliceUser, role: "admin" });

    // Rooms: created, moved, deleted; members see each change, the outsider none.
    const room = async (kind: string, name: string) =>
      (await ok(service, "POST", `${base}/rooms`, { token: alice.token, body: { kind, name } }))
        .room;
    const general = await room("text", "general");
    const lounge = await room("voice", "lounge");
    const random = await room("text", "random");
    expect(random).toEqual({
      id: expect.any(String),
      channelId: channel.id,
      kind: "text",
      name: "random",
    });
    const moved = await ok(service, "PUT", `${base}/rooms/${random.id}/position`, {
      token: alice.token,
      body: { position: 0 },
    });
    expect(moved).toEqual({ kind: "text", roomIds: [random.id, general.id] });
    await ok(service, "DELETE", `${base}/rooms/${lounge.id}`, { token: alice.token });
    const roomEvents = [
      { type: "room.created", data: general },
      { type: "room.created", data: lounge },
      { type: "room.created", data: random },
      { type: "room.moved", data: { channelId: channel.id, ...moved } },
      { type: "room.deleted", data: { channelId: channel.id, id: lounge.id } },
    ];
    expect(await eventsOf(sockets)).toEqual(toMembers(roomEvents));
    const rooms = await ok(service, "GET", `${base}/rooms`, { token: carol.token });
    expect(rooms.rooms).toEqual([random, general]);
    // A member may not change rooms.
    const refused = await call(service, "DELETE", `${base}/rooms/${general.id}`, {
      token: bob.token,
    });
    expect(refused.body.error).toBe("forbidden");
    expect(await eventsOf(sockets)).toEqual(nothing);

    // A rename and a role change reach the members.
    const renamed = await ok(service, "PATCH", base, {
      token: alice.token,
      body: { name: "Tea room" },
    });
    const promoted = await ok(service, "PATCH", `${base}/members/${bob.userId}`, {
      token: alice.token,
      body: { role: "admin" },
    });
    expect(promoted.member).toMatchObject({ user: { id: bob.userId }, role: "admin" });
    const changes = [
      { type: "channel.updated", data: { id: channel.id, name: "Tea room" } },
      { type: "member.updated", data: { channelId: channel.id, member: promoted.member } },
    ];
    expect(renamed.channel).toEqual(changes[0]!.data);
    expect(await eventsOf(sockets)).toEqual(toMembers(changes));

    // Messages: five from two people, paged both ways.
    const messages = `${base}/rooms/${general.id}/messages`;
    const sent: Frame["data"][] = [];
    for (let i = 1; i <= 5; i++) {
      const author = i % 2 ? bob : carol;
      const answer = await ok(service, "POST", messages, {
        token: author.token,
        body: { text: `message ${i}`, nonce: `nonce-${i}` },
      });
      expect(answer.message).toMatchObject({
        seq: i,
        text: `message ${i}`,
        nonce: `nonce-${i}`,
        author: { id: author.userId },
      });
      sent.push(answer.message);
    }
    const seen = await eventsOf(sockets);
    for (const name of ["alice", "alicePhone", "bob", "carol"] as const) {
      expect(seen[name]!.map((frame) => frame.type)).toEqual(Array(5).fill("message.created"));
      seen[name]!.forEach((frame, i) =>
        expect(frame.data).toEqual({ channelId: channel.id, roomId: general.id, message: sent[i] }),
      );
    }
    expect(seen.dave).toEqual([]);

    const seqs = async (query: string) =>
      (await ok(service, "GET", `${messages}?${query}`, { token: alice.token })).messages.map(
        (m: { seq: number }) => m.seq,
      );
    expect(await seqs("limit=2")).toEqual([4, 5]);
    expect(await seqs("limit=2&before=4")).toEqual([2, 3]);
    expect(await seqs("limit=50&before=2")).toEqual([1]);
    expect(await seqs("limit=2&after=1")).toEqual([2, 3]);
    expect(await seqs("limit=50&after=3")).toEqual([4, 5]);
    expect(await seqs("limit=50&after=5")).toEqual([]);
    const page = await ok(service, "GET", `${messages}?limit=50`, { token: carol.token });
    expect(page.messages.map((m: { text: string }) => m.text)).toEqual(sent.map((m) => m.text));
    expect(page.messages[0]).not.toHaveProperty("nonce");

    // The same nonce again is the same message, told to nobody.
    const again = await ok(service, "POST", messages, {
      token: bob.token,
      body: { text: "message 1", nonce: "nonce-1" },
    });
    expect(again.message).toEqual(sent[0]);
    expect(await eventsOf(sockets)).toEqual(nothing);

    // Read positions: raised to the reader's devices only, never lowered, capped at the last.
    const read = (seq: number) =>
      call(service, "PUT", `${base}/rooms/${general.id}/read`, {
        token: alice.token,
        body: { seq },
      });
    const unread = async () =>
      (await ok(service, "GET", "/api/unread", { token: alice.token })).rooms;
    expect(await unread()).toEqual([
      { channelId: channel.id, roomId: general.id, readSeq: 0, lastSeq: 5 },
    ]);
    expect((await read(3)).status).toBe(204);
    const readEvent = (seq: number) => [{ type: "room.read", data: { roomId: general.id, seq } }];
    expect(await eventsOf(sockets)).toEqual({
      ...nothing,
      alice: readEvent(3),
      alicePhone: readEvent(3),
    });
    expect((await read(2)).status).toBe(204);
    expect(await unread()).toEqual([
      { channelId: channel.id, roomId: general.id, readSeq: 3, lastSeq: 5 },
    ]);
    expect(await eventsOf(sockets)).toEqual(nothing);
    expect((await read(1000)).status).toBe(204);
    expect(await unread()).toEqual([]);
    expect((await eventsOf(sockets)).alice).toEqual(readEvent(5));
    // Capped at 5: the next message makes exactly one unread.
    await ok(service, "POST", messages, { token: bob.token, body: { text: "six", nonce: "n6" } });
    expect(await unread()).toEqual([
      { channelId: channel.id, roomId: general.id, readSeq: 5, lastSeq: 6 },
    ]);
    await eventsOf(sockets);

    // Removed: told to the channel and to carol; her old invites no longer let her in.
    await ok(service, "DELETE", `${base}/members/${carol.userId}`, { token: alice.token });
    const removedEvent = [
      { type: "member.removed", data: { channelId: channel.id, userId: carol.userId } },
    ];
    expect(await eventsOf(sockets)).toEqual(toMembers(removedEvent));
    const gone = await call(service, "GET", messages, { token: carol.token });
    expect(gone.status).toBe(404);
    await ok(service, "POST", messages, {
      token: bob.token,
      body: { text: "not for carol", nonce: "n7" },
    });
    expect((await eventsOf(sockets)).carol).toEqual([]);
    // An invite made after the removal lets her back, whoever made it.
    const later = await ok(service, "POST", `${base}/invites`, {
      token: bob.token,
      body: { expiresIn: 3600, maxUses: 0 },
    });
    await ok(service, "POST", "/api/invites/accept", {
      token: carol.token,
      body: { code: later.code },
    });
    const back = await eventsOf(sockets);
    expect(back.carol!.map((frame) => frame.type)).toEqual(["member.added"]);
    expect(back.dave).toEqual([]);

    // Deleted: every member is told, the outsider not.
    await ok(service, "DELETE", base, { token: alice.token });
    const deleted = [{ type: "channel.deleted", data: { id: channel.id } }];
    expect(await eventsOf(sockets)).toEqual(toMembers(deleted));
    for (const socket of Object.values(sockets)) socket.destroy();
  });

  test("an invite made before a removal keeps the removed member out; a later one lets them in", async () => {
    const [alice, bob] = [await register(service), await register(service)];
    const channel = await channelWith(service, alice, [bob]);
    const invite = () =>
      ok(service, "POST", `/api/channels/${channel.id}/invites`, {
        token: alice.token,
        body: { expiresIn: 3600, maxUses: 0 },
      });
    const before = await invite();
    await ok(service, "DELETE", `/api/channels/${channel.id}/members/${bob.userId}`, {
      token: alice.token,
    });
    await new Promise((resolve) => setTimeout(resolve, 5));
    const after = await invite();
    const refused = await call(service, "POST", "/api/invites/accept", {
      token: bob.token,
      body: { code: before.code },
    });
    expect(refused.status).toBe(403);
    expect(refused.body.error).toBe("removed");
    await ok(service, "POST", "/api/invites/accept", {
      token: bob.token,
      body: { code: after.code },
    });
    // The refused try did not count as a use.
    const listed = await ok(service, "GET", `/api/channels/${channel.id}/invites`, {
      token: alice.token,
    });
    const uses = Object.fromEntries(
      listed.invites.map((i: { id: string; uses: number }) => [i.id, i.uses]),
    );
    expect(uses).toMatchObject({ [before.invite.id]: 0, [after.invite.id]: 1 });
  });
});

describe("many at once", () => {
  test("20 people sending at once: every seq once, every socket sees each message once in order", async () => {
    const people = await Promise.all(Array.from({ length: 20 }, () => register(service)));
    const channel = await channelWith(service, people[0]!, people.slice(1));
    const { room } = await ok(service, "POST", `/api/channels/${channel.id}/rooms`, {
      token: people[0]!.token,
      body: { kind: "text", name: "busy" },
    });
    const sockets = await Promise.all(people.map((p) => openSocket(service, { token: p.token })));
    await Promise.all(sockets.map(events));

    const perPerson = 5;
    const path = `/api/channels/${channel.id}/rooms/${room.id}/messages`;
    const answers = await Promise.all(
      people.flatMap((person, p) =>
        Array.from({ length: perPerson }, (_, k) =>
          ok(service, "POST", path, {
            token: person.token,
            body: { text: `${p}:${k}`, nonce: `${p}-${k}` },
          }),
        ),
      ),
    );
    const total = people.length * perPerson;
    const seqs = answers.map((a) => a.message.seq).sort((a, b) => a - b);
    expect(seqs).toEqual(Array.from({ length: total }, (_, i) => i + 1));
    const bySeq = new Map(answers.map((a) => [a.message.seq, a.message.id]));

    for (const socket of sockets) {
      const frames = (await events(socket)).filter((f) => f.type === "message.created");
      expect(frames.map((f) => f.data.message.seq)).toEqual(seqs);
      expect(frames.map((f) => f.data.message.id)).toEqual(seqs.map((seq) => bySeq.get(seq)));
      socket.destroy();
    }
    const stored = await ok(service, "GET", `${path}?limit=100`, { token: people[3]!.token });
    expect(stored.messages.map((m: { seq: number }) => m.seq)).toEqual(seqs);
  });
  test("the same nonce sent ten times at once is one message, answered to every send", async () => {
    const alice = await register(service);
    const channel = await channelWith(service, alice);
    const { room } = await ok(service, "POST", `/api/channels/${channel.id}/rooms`, {
      token: alice.token,
      body: { kind: "text", name: "twice" },
    });
    const path = `/api/channels/${channel.id}/rooms/${room.id}/messages`;
    const socket = await openSocket(service, { token: alice.token });
    await events(socket);
    const answers = await Promise.all(
      Array.from({ length: 10 }, () =>
        ok(service, "POST", path, { token: alice.token, body: { text: "once", nonce: "same" } }),
      ),
    );
    for (const answer of answers) expect(answer.message).toEqual(answers[0].message);
    expect(answers[0].message.seq).toBe(1);
    expect((await events(socket)).map((frame) => frame.type)).toEqual(["message.created"]);
    const stored = await ok(service, "GET", `${path}?limit=10`, { token: alice.token });
    expect(stored.messages).toHaveLength(1);
    socket.destroy();
  });

  test("an invite of three uses taken by ten people at once lets exactly three in", async () => {
    const [owner, ...joiners] = (await Promise.all(
      Array.from({ length: 11 }, () => register(service)),
    )) as [Account, ...Account[]];
    const channel = await channelWith(service, owner);
    const base = `/api/channels/${channel.id}`;
    const { code } = await ok(service, "POST", `${base}/invites`, {
      token: owner.token,
      body: { expiresIn: 3600, maxUses: 3 },
    });
    const answers = await Promise.all(
      joiners.map((joiner) =>
        call(service, "POST", "/api/invites/accept", { token: joiner.token, body: { code } }),
      ),
    );
    const refused = answers.filter((answer) => answer.status !== 200);
    expect(answers.length - refused.length).toBe(3);
    for (const answer of refused) expect(answer.body.error).toBe("invite_not_found");
    const members = await ok(service, "GET", `${base}/members`, { token: owner.token });
    expect(members.members).toHaveLength(4);
  });
});

describe("a restart", () => {
  test("loses no acknowledged message and keeps numbering without holes, also after a crash", async () => {
    const own = await startService({ flags: ["--rate-limit", "message-send=100000/10"] });
    try {
      const alice = await register(own);
      const channel = await channelWith(own, alice);
      const { room } = await ok(own, "POST", `/api/channels/${channel.id}/rooms`, {
        token: alice.token,
        body: { kind: "text", name: "log" },
      });
      const path = `/api/channels/${channel.id}/rooms/${room.id}/messages`;
      const send = (i: number) =>
        call(own, "POST", path, { token: alice.token, body: { text: `m${i}`, nonce: `n${i}` } });
      const stored = async () => {
        const all: Frame["data"][] = [];
        for (;;) {
          const after = all.length ? all.at(-1).seq : 0;
          const page = await ok(own, "GET", `${path}?limit=100&after=${after}`, {
            token: alice.token,
          });
          all.push(...page.messages);
          if (page.messages.length < 100) return all;
        }
      };

      let next = 0;
      for (const signal of ["SIGTERM", "SIGKILL"] as const) {
        // Eight senders keep sending while the service stops: each send either was answered or
        // never happened.
        const acknowledged: Frame["data"][] = [];
        let stopAt = () => {};
        const enough = new Promise<void>((resolve) => (stopAt = resolve));
        const sender = async () => {
          for (;;) {
            const answer = await send(next++).catch(() => null);
            if (answer?.status !== 200) return;
            acknowledged.push(answer.body.message);
            if (acknowledged.length === 50) stopAt();
          }
        };
        const senders = Array.from({ length: 8 }, sender);
        await enough;
        await own.stop(signal);
        await Promise.all(senders);
        await own.start();

        const messages = await stored();
        expect(messages.map((m) => m.seq)).toEqual(messages.map((_, i) => i + 1));
        const byId = new Map(messages.map((m) => [m.id, m]));
        for (const message of acknowledged) {
          const { nonce: _, ...kept } = message;
          expect(byId.get(message.id), signal).toEqual(kept);
        }
        // Numbering goes on after the last stored one, and a resent nonce is still known.
        const after = await send(next++);
        expect(after.body.message.seq).toBe(messages.length + 1);
        const resent = await send(Number(acknowledged[0].nonce.slice(1)));
        expect(resent.body.message).toEqual(acknowledged[0]);
      }
    } finally {
      await own.dispose();
    }
  });
});
