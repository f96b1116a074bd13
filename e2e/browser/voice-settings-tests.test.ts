// The microphone test and the speaker test of the voice settings in real Chromium, with a fake
// microphone that speaks in a loop.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { wavFile } from "../lib/callPage";
import { launchChromium } from "../lib/chromium";
import { padded, speech } from "../lib/sounds";
import type { StaticServer } from "../lib/staticServer";
import { audioFlags, openVoicePage, startVoicePageServer } from "../lib/voicePage";

const RATE = 48000;
let folder: string;
let server: StaticServer;
let browser: Browser;
let page: Page;

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), "quib-voice-tests-"));
  const voice = join(folder, "speech.wav");
  writeFileSync(voice, wavFile(padded(speech("Testing, one, two, three.", RATE), RATE / 4), RATE));
  server = await startVoicePageServer();
  browser = await launchChromium({
    args: [
      ...audioFlags,
      "--use-fake-ui-for-media-stream",
      "--use-fake-device-for-media-stream",
      `--use-file-for-fake-audio-capture=${voice}`,
    ],
  });
  page = await openVoicePage(await browser.newContext(), server);
}, 120_000);
afterAll(async () => {
  await browser?.close();
  await server?.close();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

describe("the microphone test", () => {
  it.each(["basic", "standard"] as const)("meters the speaking microphone in %s", async (mode) => {
    const probe = await page.evaluate(([mode]) => window.quibVoice.probeTestCapture(mode, 2500), [
      mode,
    ] as const);
    expect(probe.unavailable).toBeNull();
    expect(probe.deviceId).toEqual(expect.any(String));
    expect(probe.peak).toBeGreaterThan(-50);
    expect(probe.ended).toBe(false);
  });
});

describe("the speaker test", () => {
  it("plays on the default output for about 600 ms", async () => {
    const played = await page.evaluate(() => window.quibVoice.timeTestSound(null));
    expect(played.failure).toBeNull();
    expect(played.ms).toBeGreaterThanOrEqual(600);
    expect(played.ms).toBeLessThan(3000);
  });

  it("fails when the chosen output device does not exist", async () => {
    const played = await page.evaluate(() => window.quibVoice.timeTestSound("no-such-speaker"));
    expect(played.failure).toBe("NotFoundError");
  });
});
