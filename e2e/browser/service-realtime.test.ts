// The reference service's realtime socket: tickets, frames, who gets which event, the close
// code of an ended session, and the bounded queue of a slow reader.
import { readFileSync } from "node:fs";
import { describe, expect, test } from "vitest";
import { useService } from "../lib/fixtures";
import { startService } from "../lib/service";
import { serviceSendQueue } from "../lib/socketQueues";
import { RefusedUpgrade, TestSocket } from "../lib/websocket";
import {
  call,
  channelWith,
  ok,
  openSocket,
  register,
  signIn,
  signInWithCookie,
  socketUrl,
} from "./service-client";

const service = useService({ flags: ["--ping-interval", "2000"] });

async function ticketFor(token: string): Promise<string> {
  const answer = await call(service, "POST", "/api/realtime/tickets", { token });
  expect(answer.status).toBe(200);
  expect(answer.body.ticket).toMatch(/^[A-Za-z0-9_-]{43}$/);
  return answer.body.ticket;
}

describe("tickets and frames", () => {
  test("the socket says ready with the ping interval and answers every ping with pong", async () => {
    const account = await register(service);
    const socket = await TestSocket.connect(
      socketUrl(service, await ticketFor(account.token)),
      "quib://app",
    );
    expect(await socket.nextJson()).toEqual({ type: "ready", data: { pingInterval: 2000 } });
    socket.send("not json");
    socket.send(JSON.stringify({ type: "hello" }));
    socket.send(JSON.stringify({ type: "ping" }));
    socket.send(JSON.stringify({ type: "ping" }));
    expect(await socket.nextJson()).toEqual({ type: "pong" });
    expect(await socket.nextJson()).toEqual({ type: "pong" });
    socket.close();
    expect((await socket.closed).code).toBe(1000);
  });

  test("a ticket opens one socket only; an unknown one is closed with 4401", async () => {
    const account = await register(service);
    const ticket = await ticketFor(account.token);
    const first = await TestSocket.connect(socketUrl(service, ticket), "quib://app");
    expect((await first.nextJson()).type).toBe("ready");
    const second = await TestSocket.connect(socketUrl(service, ticket), "quib://app");
    expect((await second.closed).code).toBe(4401);
    const unknown = await TestSocket.connect(socketUrl(service, "A".repeat(43)), "quib://app");
    expect((await unknown.closed).code).toBe(4401);
    first.destroy();
  });

  test("a ticket needs a session", async () => {
    const answer = await call(service, "POST", "/api/realtime/tickets");
    expect(answer.status).toBe(401);
  });

  test.each([
    ["another site", "https://evil.example", 403],
    ["no Origin", undefined, 403],
  ])("an upgrade from %s is refused", async (_, origin, status) => {
    const account = await register(service);
    const refused = await TestSocket.connect(
      socketUrl(service, await ticketFor(account.token)),
      origin,
    ).catch((error: unknown) => error);
    expect(refused).toBeInstanceOf(RefusedUpgrade);
    expect((refused as RefusedUpgrade).status).toBe(status);
  });

  test("the public origin may open a socket with a cookie session's ticket", async () => {
    const account = await register(service);
    const cookie = await signInWithCookie(service, account);
    const socket = await openSocket(service, { cookie }, service.origin);
    socket.send(JSON.stringify({ type: "ping" }));
    expect(await socket.nextJson()).toEqual({ type: "pong" });
    socket.destroy();
  });

  test("a plain GET of the socket path asks for an upgrade", async () => {
    const answer = await call(service, "GET", "/api/realtime");
    expect(answer.status).toBe(426);
    expect(answer.body.error).toBe("upgrade_required");
  });
});

describe("events and session ends", () => {
  test("a profile change reaches every socket of the user and nobody else's", async () => {
    const alice = await register(service);
    const bob = await register(service);
    const laptop = await openSocket(service, { token: alice.token });
    const phone = await openSocket(service, { token: await signIn(service, alice) });
    const other = await openSocket(service, { token: bob.token });

    const patch = await call(service, "PATCH", "/api/profile", {
      token: alice.token,
      body: { nickname: "Ada" },
    });
    expect(patch.status).toBe(200);
    for (const socket of [laptop, phone]) {
      const event = await socket.nextJson();
      expect(event).toEqual({ type: "user.updated", data: patch.body.user });
    }
    other.send(JSON.stringify({ type: "ping" }));
    expect(await other.nextJson()).toEqual({ type: "pong" }); // and no user.updated before it
    for (const socket of [laptop, phone, other]) socket.destroy();
  });

  test("signing out closes that session's sockets with 4401 and leaves the other session's open", async () => {
    const account = await register(service);
    const otherToken = await signIn(service, account);
    const ending = await openSocket(service, { token: account.token });
    const staying = await openSocket(service, { token: otherToken });
    const unused = await ticketFor(account.token);

    expect((await call(service, "DELETE", "/api/session", { token: account.token })).status).toBe(
      204,
    );
    expect((await ending.closed).code).toBe(4401);
    // Its ticket died with it.
    const late = await TestSocket.connect(socketUrl(service, unused), "quib://app");
    expect((await late.closed).code).toBe(4401);

    staying.send(JSON.stringify({ type: "ping" }));
    expect(await staying.nextJson()).toEqual({ type: "pong" });
    staying.destroy();
  });

  test("a stopping service says goodbye with 1001", async () => {
    const own = await startService();
    try {
      const account = await register(own);
      const socket = await openSocket(own, { token: account.token });
      await own.stop();
      expect((await socket.closed).code).toBe(1001);
    } finally {
      await own.dispose();
    }
  });
});

describe("a slow reader", () => {
  test("loses its backlog and gets one resync, then the events that follow", async () => {
    const slow = await startService({
      flags: ["--realtime-queue", "16", "--rate-limit", "message-send=100000/10"],
    });
    try {
      const account = await register(slow);
      const channel = await channelWith(slow, account);
      const { room } = await ok(slow, "POST", `/api/channels/${channel.id}/rooms`, {
        token: account.token,
        body: { kind: "text", name: "backlog" },
      });
      const send = (text: string, nonce: string) =>
        call(slow, "POST", `/api/channels/${channel.id}/rooms/${room.id}/messages`, {
          token: account.token,
          body: { text, nonce },
        });
      const socket = await openSocket(slow, { token: account.token });
      socket.pause();
      // Until the service's writes stall, the reader's kernel takes in up to tcp_rmem's maximum
      // (the service's own send buffer is small and fixed): push more than that, in large frames.
      const readerBuffer = Number(
        readFileSync("/proc/sys/net/ipv4/tcp_rmem", "utf8").split(/\s+/)[2],
      );
      const text = "🦊".repeat(4000);
      const sends = Math.ceil((readerBuffer + 4 * 1024 * 1024) / Buffer.byteLength(text));
      for (let i = 0; i < sends; i += 50) {
        const batch = [];
        for (let k = i; k < Math.min(sends, i + 50); k++) batch.push(send(text, `n${k}`));
        for (const answer of await Promise.all(batch)) expect(answer.status).toBe(200);
      }
      // What a stalled reader holds in the service's kernel stays small, however large its backlog.
      expect(serviceSendQueue(slow.port, socket.localPort)).toBeLessThanOrEqual(512 * 1024);
      socket.resume();

      // Read until the backlog is drained: a pong comes after every frame queued before it. A
      // ping answered while the queue is still full loses its pong to the resync: ask again once
      // the frames stop.
      const types: string[] = [];
      for (let drained = false; !drained;) {
        socket.send(JSON.stringify({ type: "ping" }));
        for (;;) {
          const frame = await socket.nextJson(2_000).catch((error: unknown) => {
            if (error instanceof Error && error.message === "no frame came in time")
              return undefined;
            throw error;
          });
          if (!frame) break;
          types.push(frame.type);
          drained = frame.type === "pong";
          if (drained) break;
        }
      }
      expect(types).toContain("resync");
      expect(types.filter((type) => type === "message.created").length).toBeLessThan(sends);

      // With the queue empty again, what follows arrives.
      expect((await send("done", "done")).status).toBe(200);
      const next = await socket.nextJson(10_000);
      expect(next.type).toBe("message.created");
      expect((next.data as { message: { text: string } }).message.text).toBe("done");
      socket.destroy();
    } finally {
      await slow.dispose();
    }
  });
});
