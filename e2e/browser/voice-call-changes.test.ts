// The call engine's changes during a real call, in two Chromium processes on a real LiveKit beside
// the service: every change from one noise suppression mode to another, another microphone and
// speaker, and a suppressor that stops working, each while A talks and B must still hear A.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { NoiseSuppressionMode } from "../../ui/voice/noiseSuppression";
import {
  buildCallPage,
  launchCallBrowser,
  loudestReceived,
  microphoneRecordings,
  openSignedInCallPage,
} from "../lib/callPage";
import { HEARD_DB, receivedUntil } from "../lib/hearing";
import { startService, type ServiceHandle } from "../lib/service";
import { channelWith, ok, register, type Account } from "./service-client";

let service: ServiceHandle;
let folder: string;
let speaking: Browser;
let listening: Browser;
let ana: Account;
let bo: Account;
let channel: { id: string };

beforeAll(async () => {
  service = await startService({ livekit: true, ui: await buildCallPage() });
  [ana, bo] = [await register(service), await register(service)];
  channel = await channelWith(service, ana, [bo], "Studio");
  folder = mkdtempSync(join(tmpdir(), "quib-call-changes-"));
  const recordings = microphoneRecordings(folder, "Hello there, can you hear me now?");
  speaking = await launchCallBrowser(recordings.speaking);
  listening = await launchCallBrowser(recordings.silent);
}, 120_000);

afterAll(async () => {
  await speaking?.close();
  await listening?.close();
  await service?.dispose();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const report = (page: Page) => page.evaluate(() => window.quibCall.report());

async function until(check: () => Promise<boolean>, what: string, ms = 30_000) {
  const deadline = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// B hears A after a change: the first second after it may still play what came before, so a later
// second must carry A's speech. However slow the machine, it is waited for, never timed.
async function expectStillHeard(listener: Page, after: string): Promise<void> {
  await loudestReceived(listener);
  const loudest = await receivedUntil(listener, (level) => level > HEARD_DB);
  console.log(`after ${after}: B hears A at ${loudest.toFixed(1)} dB`);
  expect(loudest, `B hears A after ${after}`).toBeGreaterThan(HEARD_DB);
}

async function inRoom(): Promise<{ a: Page; b: Page }> {
  const { room } = await ok(service, "POST", `/api/channels/${channel.id}/rooms`, {
    token: ana.token,
    body: { kind: "voice", name: `Lounge ${Date.now()}` },
  });
  const join = (page: Page, suppression: NoiseSuppressionMode) =>
    page.evaluate(
      ([channelId, roomId, suppression]) =>
        window.quibCall.joinRoom(channelId, roomId, { suppression, blocked: [] }),
      [channel.id, room.id, suppression] as const,
    );
  const a = await openSignedInCallPage(speaking, service, ana);
  const b = await openSignedInCallPage(listening, service, bo);
  await join(a, "off");
  await join(b, "basic");
  await until(async () => (await report(b)).elements.length === 1, "B to receive A");
  await a.evaluate(() => window.quibCall.setTalking(true));
  await expectStillHeard(b, "joining");
  return { a, b };
}

const leaveBoth = (a: Page, b: Page) =>
  Promise.all([a, b].map((page) => page.evaluate(() => window.quibCall.leave())));

describe("changes during a call on LiveKit", () => {
  it("keeps A heard through every change of noise suppression mode", async () => {
    const { a, b } = await inRoom();
    // Every ordered pair of the three modes once, from the mode A joined with.
    const modes: NoiseSuppressionMode[] = ["basic", "standard", "off", "standard", "basic", "off"];
    let from: NoiseSuppressionMode = "off";
    for (const mode of modes) {
      await a.evaluate((next) => window.quibCall.setNoiseSuppression(next), mode);
      await expectStillHeard(b, `${from} → ${mode}`);
      from = mode;
    }
    expect((await report(a)).unavailable).toEqual([]);
    await leaveBoth(a, b);
  }, 240_000);

  it("keeps A heard when A picks another microphone and B another speaker", async () => {
    const { a, b } = await inRoom();
    await a.evaluate(() => window.quibCall.setNoiseSuppression("standard"));
    const microphones = (await a.evaluate(() => window.quibCall.deviceIds())).microphones;
    const speakers = (await b.evaluate(() => window.quibCall.deviceIds())).speakers;
    expect(microphones.length).toBeGreaterThan(1);
    expect(speakers.length).toBeGreaterThan(1);
    for (const id of microphones.slice(0, 2)) {
      await a.evaluate((deviceId) => window.quibCall.setMicrophone(deviceId), id);
      await expectStillHeard(b, `A's microphone ${id.slice(0, 8)}`);
    }
    for (const id of [...speakers.slice(0, 2), ""]) {
      await b.evaluate((deviceId) => window.quibCall.setSpeaker(deviceId), id);
      await expectStillHeard(b, `B's speaker ${id.slice(0, 8) || "default"}`);
    }
    expect((await report(a)).unavailable).toEqual([]);
    await leaveBoth(a, b);
  }, 240_000);

  it("falls back to the browser's suppression when the suppressor fails mid-call", async () => {
    const { a, b } = await inRoom();
    await a.evaluate(() => window.quibCall.setNoiseSuppression("standard"));
    await expectStillHeard(b, "off → standard");
    expect(await a.evaluate(() => window.quibCall.failSuppressors())).toBeGreaterThan(0);
    await until(
      async () => (await report(a)).unavailable.includes("standard failed"),
      "A's engine to report the failed suppressor",
    );
    await expectStillHeard(b, "the suppressor failed");
    // Standard again loads a fresh suppressor.
    await a.evaluate(() => window.quibCall.setNoiseSuppression("basic"));
    await a.evaluate(() => window.quibCall.setNoiseSuppression("standard"));
    await expectStillHeard(b, "standard again");
    expect((await report(a)).unavailable).toEqual(["standard failed"]);
    await leaveBoth(a, b);
  }, 240_000);
});
