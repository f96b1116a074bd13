// The call engine in Chromium processes, each with its own fake microphone, on a real LiveKit
// beside the service: users sign in through the service, which serves the test page as its UI,
// and enter voice rooms' calls and direct calls with the credentials the service gives them.
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { buildCallPage, launchCallBrowser, openSignedInCallPage, wavFile } from "../lib/callPage";
import { HEARD_DB, receivedUntil, SILENT_DB } from "../lib/hearing";
import { startService, type ServiceHandle } from "../lib/service";
import { noise, padded, speech } from "../lib/sounds";
import type { NoiseSuppressionMode } from "../../ui/voice/noiseSuppression";
import { befriend, channelWith, ok, register, type Account } from "./service-client";

const RATE = 48000;
let service: ServiceHandle;
let folder: string;
const browsers: Browser[] = [];
let owner: Account;
let ana: Account;
let bo: Account;
let cy: Account;
let channel: { id: string };

// A browser whose microphone plays the file in a loop.
async function browserWith(file: string): Promise<Browser> {
  const browser = await launchCallBrowser(file);
  browsers.push(browser);
  return browser;
}

let speaking: Browser;
let replying: Browser;
let quiet: Browser;
let noisy: Browser;

beforeAll(async () => {
  service = await startService({ livekit: true, ui: await buildCallPage() });
  owner = await register(service);
  [ana, bo, cy] = (await Promise.all([1, 2, 3].map(() => register(service)))) as [
    Account,
    Account,
    Account,
  ];
  channel = await channelWith(service, owner, [ana, bo, cy], "Studio");
  folder = mkdtempSync(join(tmpdir(), "quib-call-"));
  const voice = join(folder, "speech.wav");
  writeFileSync(
    voice,
    wavFile(padded(speech("Hello there, can you hear me now?", RATE), RATE / 4), RATE),
  );
  const answer = join(folder, "answer.wav");
  writeFileSync(answer, wavFile(padded(speech("Yes, loud and clear.", RATE), RATE / 4), RATE));
  const silence = join(folder, "silence.wav");
  writeFileSync(silence, wavFile(new Float32Array(RATE), RATE));
  // A steady, fan-like rumble: the kind of noise the suppressor is for.
  const hiss = join(folder, "noise.wav");
  writeFileSync(
    hiss,
    wavFile(noise("brownnoise", 4 * RATE, RATE, ["sinc", "-4k", "gain", "-10"]), RATE),
  );
  speaking = await browserWith(voice);
  replying = await browserWith(answer);
  noisy = await browserWith(hiss);
  quiet = await browserWith(silence);
}, 120_000);

afterAll(async () => {
  for (const browser of browsers) await browser.close();
  await service?.dispose();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

let roomCount = 0;
async function newRoom(): Promise<string> {
  const { room } = await ok(service, "POST", `/api/channels/${channel.id}/rooms`, {
    token: owner.token,
    body: { kind: "voice", name: `Lounge ${++roomCount}` },
  });
  return room.id;
}

// Signs in and joins the voice room's call with the credential the service gives.
async function enter(
  browser: Browser,
  account: Account,
  room: string,
  blocked: Account[] = [],
  suppression: NoiseSuppressionMode = "basic",
) {
  const page = await openSignedInCallPage(browser, service, account);
  const settings = { suppression, blocked: blocked.map((user) => user.userId) };
  await page.evaluate(
    ([channelId, roomId, settings]) => window.quibCall.joinRoom(channelId, roomId, settings),
    [channel.id, room, settings] as const,
  );
  return page;
}

const report = (page: Page) => page.evaluate(() => window.quibCall.report());
const level = (page: Page) => page.evaluate(() => window.quibCall.receivedLevel());
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

// The loudest received level over a second.
async function loudest(page: Page): Promise<number> {
  let top = -100;
  for (let index = 0; index < 20; index++) {
    top = Math.max(top, await level(page));
    await sleep(50);
  }
  return top;
}

// The mean power of the received audio over two seconds, in dB.
async function average(page: Page): Promise<number> {
  let sum = 0;
  for (let index = 0; index < 20; index++) {
    sum += 10 ** ((await level(page)) / 10);
    await sleep(100);
  }
  return 10 * Math.log10(sum / 20);
}

async function until(check: () => Promise<boolean>, what: string, ms = 15_000) {
  const deadline = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

describe("call engine on LiveKit", () => {
  it("plays A's speech at B only while A talks", async () => {
    const room = await newRoom();
    const a = await enter(speaking, ana, room);
    const b = await enter(quiet, bo, room);
    await until(async () => (await report(b)).elements.length === 1, "B to receive A");
    expect((await report(b)).peers.map((peer) => peer.id).sort()).toEqual(
      [ana.userId, bo.userId].sort(),
    );
    await sleep(1000);
    const silent = await loudest(b);
    await a.evaluate(() => window.quibCall.setTalking(true));
    const talking = await receivedUntil(b, (heard) => heard > HEARD_DB);
    await until(
      async () => (await report(b)).speaking.includes(ana.userId),
      "A to count as speaking",
    );
    await a.evaluate(() => window.quibCall.setTalking(false));
    const after = await receivedUntil(b, (heard) => heard < SILENT_DB);
    expect(silent).toBeLessThan(-80);
    expect(talking).toBeGreaterThan(-45);
    expect(after).toBeLessThan(-80);
    await a.evaluate(() => window.quibCall.leave());
    await b.evaluate(() => window.quibCall.leave());
    expect((await report(a)).ended).toEqual(["left"]);
  });

  it("lowers a noise-only feed at B by at least 20 dB with standard suppression against off", async () => {
    const room = await newRoom();
    const a = await enter(noisy, ana, room, [], "off");
    const b = await enter(quiet, bo, room);
    await until(async () => (await report(b)).elements.length === 1, "B to receive A");
    await a.evaluate(() => window.quibCall.setTalking(true));
    await sleep(1000);
    const off = await average(b);
    await a.evaluate(() => window.quibCall.setNoiseSuppression("standard"));
    await sleep(1500);
    const standard = await average(b);
    console.log(`noise at B: off ${off.toFixed(1)} dB, standard ${standard.toFixed(1)} dB`);
    expect((await report(a)).unavailable).toEqual([]);
    expect(off).toBeGreaterThan(-50);
    expect(off - standard).toBeGreaterThanOrEqual(20);
    for (const page of [a, b]) await page.evaluate(() => window.quibCall.leave());
  });

  it("lists a blocked user but never receives or marks them speaking, until unblocked", async () => {
    const room = await newRoom();
    const a = await enter(speaking, ana, room);
    await a.evaluate(() => window.quibCall.setTalking(true));
    const b = await enter(quiet, bo, room, [ana]);
    await until(async () => (await report(b)).peers.length === 2, "B to see A");
    await sleep(2000);
    expect((await report(b)).elements).toEqual([]);
    expect((await report(b)).speaking).not.toContain(ana.userId);
    await b.evaluate(() => window.quibCall.setBlocked([]));
    await until(
      async () => (await report(b)).elements.length === 1,
      "B to receive A once unblocked",
    );
    expect(await loudest(b)).toBeGreaterThan(-45);
    await a.evaluate(() => window.quibCall.leave());
    await b.evaluate(() => window.quibCall.leave());
  });

  it("mutes every element while deafened, a newcomer's too", async () => {
    const room = await newRoom();
    const a = await enter(speaking, ana, room);
    const b = await enter(quiet, bo, room);
    await until(async () => (await report(b)).elements.length === 1, "B to receive A");
    await b.evaluate(() => window.quibCall.setDeafened(true));
    const c = await enter(quiet, cy, room);
    await until(async () => (await report(b)).elements.length === 2, "B to receive C");
    expect((await report(b)).elements).toEqual([{ muted: true }, { muted: true }]);
    await b.evaluate(() => window.quibCall.setDeafened(false));
    expect((await report(b)).elements).toEqual([{ muted: false }, { muted: false }]);
    for (const page of [a, b, c]) await page.evaluate(() => window.quibCall.leave());
  });

  it("ends with replaced when the same user joins elsewhere and deleted when an admin deletes the room", async () => {
    const room = await newRoom();
    const first = await enter(quiet, ana, room);
    const second = await enter(speaking, ana, room);
    await until(async () => (await report(first)).ended.length > 0, "the first call to end");
    expect((await report(first)).ended).toEqual(["replaced"]);
    await ok(service, "DELETE", `/api/channels/${channel.id}/rooms/${room}`, {
      token: owner.token,
    });
    await until(async () => (await report(second)).ended.length > 0, "the second call to end");
    expect((await report(second)).ended).toEqual(["deleted"]);
  });

  it("reports reconnecting and then ends with lost when the media server dies", async () => {
    const room = await newRoom();
    const page = await enter(quiet, ana, room);
    const inCall = async () =>
      (await ok(service, "GET", "/api/calls", { token: ana.token })).calls.some(
        (call: { roomId: string }) => call.roomId === room,
      );
    await until(inCall, "the service to see A in the call");
    await service.livekit!.kill();
    await until(async () => (await report(page)).ended.length > 0, "the call to end", 60_000);
    const seen = await report(page);
    expect(seen.reconnecting[0]).toBe(true);
    expect(seen.ended).toEqual(["lost"]);
    await service.livekit!.start();
    // The restarted media server knows nothing of the lost room and sends no webhook for it: the
    // service finds out by itself that nobody is in that call any more.
    await until(async () => !(await inCall()), "the service to let the lost call go", 30_000);
  }, 120_000);
});

describe("a direct call between two friends", () => {
  const settings = { suppression: "basic" as const, blocked: [] };

  beforeAll(async () => {
    await befriend(service, ana, bo);
  });

  // A calls B, B's store rings and B answers; both engines are in the call's media room.
  async function answeredCall(): Promise<{ a: Page; b: Page; id: string }> {
    const a = await openSignedInCallPage(speaking, service, ana);
    const b = await openSignedInCallPage(replying, service, bo);
    await a.evaluate(([id, settings]) => window.quibCall.callFriend(id, settings), [
      bo.userId,
      settings,
    ] as const);
    const outgoing = await a.evaluate(() => window.quibCall.directCalls());
    expect(outgoing.map((call) => [call.user.id, call.direction, call.answeredAt])).toEqual([
      [bo.userId, "outgoing", null],
    ]);
    await until(
      async () => (await b.evaluate(() => window.quibCall.ringing()))?.id === outgoing[0]!.id,
      "B's call to ring",
    );
    expect((await b.evaluate(() => window.quibCall.ringing()))!.user.id).toBe(ana.userId);
    await b.evaluate(([id, settings]) => window.quibCall.answerFriend(id, settings), [
      ana.userId,
      settings,
    ] as const);
    await until(
      async () => (await a.evaluate(() => window.quibCall.directCalls()))[0]?.answeredAt != null,
      "A's store to see the answer",
    );
    for (const page of [a, b])
      await until(async () => (await report(page)).elements.length === 1, "both to receive");
    return { a, b, id: outgoing[0]!.id };
  }

  const endedBoth = (a: Page, b: Page) =>
    until(
      async () =>
        (await Promise.all([a, b].map(report))).every(
          (seen) => seen.ended.length > 0 && seen.directEnded.length > 0,
        ),
      "the call to end on both sides",
    );

  it("rings B, carries each one's voice to the other, and ends on both sides when A hangs up", async () => {
    const { a, b, id } = await answeredCall();
    expect((await report(a)).peers.map((peer) => peer.id)).toEqual([ana.userId, bo.userId]);
    await sleep(1000);
    expect(await loudest(a)).toBeLessThan(-80);
    expect(await loudest(b)).toBeLessThan(-80);
    await a.evaluate(() => window.quibCall.setTalking(true));
    expect(await receivedUntil(b, (heard) => heard > HEARD_DB)).toBeGreaterThan(HEARD_DB);
    expect(await loudest(a)).toBeLessThan(SILENT_DB);
    await a.evaluate(() => window.quibCall.setTalking(false));
    await b.evaluate(() => window.quibCall.setTalking(true));
    expect(await receivedUntil(a, (heard) => heard > HEARD_DB)).toBeGreaterThan(HEARD_DB);
    expect(await receivedUntil(b, (heard) => heard < SILENT_DB)).toBeLessThan(SILENT_DB);

    await a.evaluate((id) => window.quibCall.hangUp(id), bo.userId);
    await endedBoth(a, b);
    // The service closes the ended call's media room, so neither engine stays connected.
    for (const page of [a, b]) expect((await report(page)).ended).toEqual(["deleted"]);
    expect((await report(b)).directEnded).toEqual([{ id, userId: ana.userId, reason: "ended" }]);
    expect((await report(a)).directEnded).toEqual([{ id, userId: bo.userId, reason: "ended" }]);
    for (const account of [ana, bo])
      expect(
        (await ok(service, "GET", "/api/direct-calls", { token: account.token })).calls,
      ).toEqual([]);
  });

  it("ends with ended once both have left the media room without hanging up", async () => {
    const { a, b, id } = await answeredCall();
    await a.evaluate(() => window.quibCall.leave());
    await sleep(1000);
    // One side alone keeps the call.
    expect((await report(b)).directEnded).toEqual([]);
    expect((await b.evaluate(() => window.quibCall.directCalls())).map((call) => call.id)).toEqual([
      id,
    ]);
    await b.evaluate(() => window.quibCall.leave());
    await endedBoth(a, b);
    for (const [page, other] of [
      [a, bo],
      [b, ana],
    ] as const) {
      expect((await report(page)).ended).toEqual(["left"]);
      expect((await report(page)).directEnded).toEqual([
        { id, userId: other.userId, reason: "ended" },
      ]);
    }
  });
});

describe("call engine chunk", () => {
  it("keeps LiveKit out of the page's first script, in the chunk loaded on the first call", async () => {
    const assets = join(await buildCallPage(), "assets");
    const read = (name: string) => readFileSync(join(assets, name), "utf8");
    const engine = readdirSync(assets).find((name) => name.startsWith("callEngine-"));
    expect(engine).toBeDefined();
    expect(read(engine!)).toContain("livekit.SignalRequest");
    expect(read("entry.js")).not.toContain("livekit");
  });
});
