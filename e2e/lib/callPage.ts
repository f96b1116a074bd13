// The call engine test page: the real engine, LiveKit client and call stores, built by Vite with
// the UI's own configuration and served from a loopback origin (the service's, as its UI, when the
// page signs in); the Chromium it runs in; and LiveKit access tokens signed for tests.
import { createHmac } from "node:crypto";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { launchChromium } from "./chromium";
import { buildTestPage } from "./pageBuild";
import { padded, speech } from "./sounds";
import { startStaticServer, type StaticServer } from "./staticServer";
export type { CallPage, CallReport, CallSettings } from "./call-page/entry";

let built: Promise<string> | null = null;

export function buildCallPage(): Promise<string> {
  built ??= buildTestPage("call-page");
  return built;
}

export async function startCallPageServer(): Promise<StaticServer> {
  return startStaticServer(await buildCallPage());
}

// Chromium that plays received audio unprompted and grants a fake microphone: the file in a loop,
// or Chromium's own beep without one.
export function launchCallBrowser(microphone?: string): Promise<Browser> {
  return launchChromium({
    args: [
      "--autoplay-policy=no-user-gesture-required",
      "--use-fake-ui-for-media-stream",
      "--use-fake-device-for-media-stream",
      ...(microphone ? [`--use-file-for-fake-audio-capture=${microphone}`] : []),
    ],
  });
}

export async function openCallPage(
  context: BrowserContext,
  server: { origin: string },
): Promise<Page> {
  const page = await context.newPage();
  await page.goto(`${server.origin}/index.html`);
  await page.waitForFunction(() => window.quibCall !== undefined);
  return page;
}

const base64url = (value: string | Buffer) => Buffer.from(value).toString("base64url");

// A LiveKit access token (HS256) with the given video grant.
export function liveKitToken(
  key: string,
  secret: string,
  identity: string,
  grant: Record<string, unknown>,
): string {
  const now = Math.floor(Date.now() / 1000);
  const header = base64url(JSON.stringify({ alg: "HS256", typ: "JWT" }));
  const payload = base64url(
    JSON.stringify({
      iss: key,
      sub: identity,
      name: identity,
      nbf: now - 10,
      exp: now + 3600,
      video: grant,
    }),
  );
  const signature = createHmac("sha256", secret).update(`${header}.${payload}`).digest();
  return `${header}.${payload}.${base64url(signature)}`;
}

export const joinGrant = (room: string) => ({
  room,
  roomJoin: true,
  canPublish: true,
  canSubscribe: true,
});

// 16-bit mono WAV of the samples, for Chromium's fake microphone.
export function wavFile(samples: Float32Array, rate: number): Buffer {
  const data = Buffer.alloc(samples.length * 2);
  samples.forEach((sample, index) =>
    data.writeInt16LE(Math.round(Math.max(-1, Math.min(1, sample)) * 32767), index * 2),
  );
  const header = Buffer.alloc(44);
  header.write("RIFF", 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write("WAVEfmt ", 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write("data", 36);
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
}

// Signs the page in through the service and waits for its realtime socket.
export async function signInCallPage(
  page: Page,
  user: { username: string; password: string },
): Promise<void> {
  await page.evaluate(([name, password]) => window.quibCall.signIn(name, password), [
    user.username,
    user.password,
  ] as const);
}

// The loudest level the page receives over the time, in dB (-100 for silence).
export async function loudestReceived(page: Page, ms = 1000): Promise<number> {
  let top = -100;
  for (let index = 0; index < ms / 50; index++) {
    top = Math.max(top, await page.evaluate(() => window.quibCall.receivedLevel()));
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return top;
}

// The call page in a new context of the browser, signed in as the account with its realtime
// socket connected.
export async function openSignedInCallPage(
  browser: Browser,
  server: { origin: string },
  account: { username: string; password: string },
): Promise<Page> {
  const page = await openCallPage(await browser.newContext(), server);
  await signInCallPage(page, account);
  return page;
}

// Recordings for fake microphones, written into the folder: the words spoken once, and a second
// of silence.
export function microphoneRecordings(folder: string, words: string) {
  const rate = 48000;
  const speaking = join(folder, "speech.wav");
  writeFileSync(speaking, wavFile(padded(speech(words, rate), rate / 10), rate));
  const silent = join(folder, "silence.wav");
  writeFileSync(silent, wavFile(new Float32Array(rate), rate));
  return { speaking, silent };
}

// The host's environment for a fake microphone that plays the recording.
export const hostMicrophone = (recording: string) => ({
  QTWEBENGINE_CHROMIUM_FLAGS: `--use-fake-device-for-media-stream --use-file-for-fake-audio-capture=${recording}`,
});
