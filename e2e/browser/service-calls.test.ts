// Room calls against a real LiveKit: the service's join credential lets a browser into the
// media room, LiveKit's signed webhook reaches the service and comes out as call.updated on a
// member's socket, and a member removed from the channel is dropped from the media room.
import { createHmac } from "node:crypto";
import { createRequire } from "node:module";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { launchChromium } from "../lib/chromium";
import { useService } from "../lib/fixtures";
import type { TestSocket } from "../lib/websocket";
import {
  channelWith,
  framesSoFar,
  ok,
  openSocket,
  register,
  type Account,
  type Frame,
} from "./service-client";

const service = useService({ livekit: true });
let browser: Browser;

beforeAll(async () => {
  // Loopback candidates, since LiveKit here offers 127.0.0.1 only.
  browser = await launchChromium({ args: ["--allow-loopback-in-peer-connection"] });
});
afterAll(async () => {
  await browser?.close();
});

// The package's browser bundle (its CommonJS entry is the UMD build).
const clientScript = createRequire(import.meta.url).resolve("livekit-client");

function livekit() {
  const handle = service.livekit;
  if (!handle) throw new Error("the service runs without LiveKit");
  return handle;
}

function base64url(text: string): string {
  return Buffer.from(text).toString("base64url");
}

// A server API token as LiveKit's own SDKs make one, made here apart from the service's code.
function adminToken(room: string): string {
  const { key, secret } = livekit();
  const now = Math.floor(Date.now() / 1000);
  const signing = `${base64url(JSON.stringify({ alg: "HS256", typ: "JWT" }))}.${base64url(
    JSON.stringify({
      iss: key,
      sub: "e2e",
      nbf: now,
      exp: now + 60,
      video: { room, roomAdmin: true },
    }),
  )}`;
  return `${signing}.${createHmac("sha256", secret).update(signing).digest("base64url")}`;
}

async function participants(room: string): Promise<string[]> {
  const response = await fetch(`${livekit().httpUrl}/twirp/livekit.RoomService/ListParticipants`, {
    method: "POST",
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${adminToken(room)}` },
    body: JSON.stringify({ room }),
  });
  // A room nobody opened yet is not there.
  if (response.status === 404) return [];
  const body = (await response.json()) as { participants?: { identity: string }[] };
  if (!response.ok) throw new Error(`ListParticipants answered ${response.status}`);
  return (body.participants ?? []).map((participant) => participant.identity);
}

async function until<T>(
  read: () => Promise<T>,
  done: (value: T) => boolean,
  what: string,
  timeoutMs = 15_000,
) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await read();
    if (done(value)) return value;
    if (Date.now() > deadline) throw new Error(`${what}: still ${JSON.stringify(value)}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// Collects the call.updated frames of a socket until one satisfies `done`.
async function callUpdates(
  socket: TestSocket,
  done: (frame: Frame) => boolean,
  timeoutMs?: number,
): Promise<Frame[]> {
  const seen: Frame[] = [];
  await until(
    async () => {
      for (const frame of await framesSoFar(socket))
        if (frame.type === "call.updated") seen.push(frame);
      return seen;
    },
    (frames) => frames.some(done),
    "call.updated",
    timeoutMs,
  );
  return seen;
}

async function connect(page: Page, credential: { url: string; token: string }): Promise<string> {
  await page.setContent("<!doctype html><title>call</title>");
  await page.addScriptTag({ path: clientScript });
  return page.evaluate(async ({ url, token }) => {
    // eslint-disable-next-line @typescript-eslint/no-explicit-any -- the UMD bundle's global
    const client = (window as any).LivekitClient;
    const room = new client.Room();
    // eslint-disable-next-line @typescript-eslint/no-explicit-any -- read back by the test
    (window as any).removed = new Promise((resolve) =>
      room.once(client.RoomEvent.Disconnected, (reason: unknown) =>
        resolve(reason === client.DisconnectReason.PARTICIPANT_REMOVED),
      ),
    );
    await room.connect(url, token);
    return room.localParticipant.identity as string;
  }, credential);
}

// Alice and Bob in a channel with a voice room.
async function voiceRoom() {
  const [alice, bob] = (await Promise.all([register(service), register(service)])) as [
    Account,
    Account,
  ];
  const channel = await channelWith(service, alice, [bob], "Studio");
  const { room } = await ok(service, "POST", `/api/channels/${channel.id}/rooms`, {
    token: alice.token,
    body: { kind: "voice", name: "Lounge" },
  });
  return { alice, bob, channel, room };
}

describe("a voice room's call on a real media server", () => {
  test("a credential enters, the webhook tells the channel, a removal drops the member", async () => {
    const { alice, bob, channel, room } = await voiceRoom();
    const media = `room-${room.id}`;
    const aliceSocket = await openSocket(service, { token: alice.token });
    await framesSoFar(aliceSocket);

    const credential = await ok(
      service,
      "POST",
      `/api/channels/${channel.id}/rooms/${room.id}/call`,
      { token: bob.token },
    );
    expect(credential.url).toBe(livekit().url);

    const context = await browser.newContext();
    try {
      const page = await context.newPage();
      // The media server checks the signature: the same token with another one stays out.
      const at = credential.token.length - 5; // inside the signature, away from its pad bits
      const flipped = credential.token[at] === "A" ? "B" : "A";
      const forged = credential.token.slice(0, at) + flipped + credential.token.slice(at + 1);
      await expect(connect(page, { url: credential.url, token: forged })).rejects.toThrow();
      expect(await connect(page, credential)).toBe(bob.userId);
      expect(
        await until(
          () => participants(media),
          (ids) => ids.length > 0,
          "in LiveKit",
        ),
      ).toEqual([bob.userId]);

      const joined = await callUpdates(aliceSocket, (frame) =>
        frame.data.userIds.includes(bob.userId),
      );
      expect(joined.at(-1)!.data).toEqual({
        roomId: room.id,
        channelId: channel.id,
        userIds: [bob.userId],
      });
      expect((await ok(service, "GET", "/api/calls", { token: alice.token })).calls).toEqual([
        { roomId: room.id, channelId: channel.id, userIds: [bob.userId] },
      ]);
      // The service asks LiveKit every 10 s who is in each call's room, to let go of lost
      // connections; his is listed, so he stays.
      await new Promise((resolve) => setTimeout(resolve, 11_000));
      expect((await ok(service, "GET", "/api/calls", { token: alice.token })).calls).toEqual([
        { roomId: room.id, channelId: channel.id, userIds: [bob.userId] },
      ]);

      await ok(service, "DELETE", `/api/channels/${channel.id}/members/${bob.userId}`, {
        token: alice.token,
      });
      await until(
        () => participants(media),
        (ids) => ids.length === 0,
        "bob still in LiveKit",
      );
      // eslint-disable-next-line @typescript-eslint/no-explicit-any -- set by connect()
      expect(await page.evaluate(() => (window as any).removed)).toBe(true);
      const left = await callUpdates(aliceSocket, (frame) => frame.data.userIds.length === 0);
      expect(left.at(-1)!.data.userIds).toEqual([]);
      expect((await ok(service, "GET", "/api/calls", { token: alice.token })).calls).toEqual([]);
    } finally {
      await context.close();
      aliceSocket.close();
    }
  }, 60_000);

  test("the call ends for the service once the media server has died", async () => {
    const { alice, bob, channel, room } = await voiceRoom();
    const aliceSocket = await openSocket(service, { token: alice.token });
    await framesSoFar(aliceSocket);
    const context = await browser.newContext();
    try {
      const credential = await ok(
        service,
        "POST",
        `/api/channels/${channel.id}/rooms/${room.id}/call`,
        { token: bob.token },
      );
      await connect(await context.newPage(), credential);
      await callUpdates(aliceSocket, (frame) => frame.data.userIds.includes(bob.userId));

      // Dead, it sends no webhook: the service's sweep finds it silent (within 10 s) and lets
      // the call go after its grace (10 s more).
      await livekit().kill();
      const left = await callUpdates(
        aliceSocket,
        (frame) => frame.data.userIds.length === 0,
        40_000,
      );
      expect(left.at(-1)!.data).toEqual({ roomId: room.id, channelId: channel.id, userIds: [] });
      expect((await ok(service, "GET", "/api/calls", { token: alice.token })).calls).toEqual([]);
    } finally {
      await context.close();
      aliceSocket.close();
      await livekit().start();
    }
  }, 90_000);
});
