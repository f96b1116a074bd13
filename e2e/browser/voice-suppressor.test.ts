// Loading the noise suppressor in real Chromium: the shared audio context, the single fetch of the
// WebAssembly bytes, and every way the load can fail.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { launchChromium } from "../lib/chromium";
import type { StaticServer } from "../lib/staticServer";
import { assetPath, audioFlags, openVoicePage, startVoicePageServer } from "../lib/voicePage";

let server: StaticServer;
let browser: Browser;
let context: BrowserContext;
let page: Page;
let wasmPath: string;
let workletPath: string;

beforeAll(async () => {
  server = await startVoicePageServer();
  browser = await launchChromium({ args: audioFlags });
  wasmPath = await assetPath("rnnoise", ".wasm");
  workletPath = await assetPath("rnnoise.worklet", ".js");
}, 120_000);
afterAll(async () => {
  await browser?.close();
  await server?.close();
});
// Every test gets a fresh page, so nothing loaded before is cached in it.
beforeEach(async () => {
  context = await browser.newContext();
  page = await openVoicePage(context, server);
  server.requests.length = 0;
});
afterEach(async () => {
  server.override(wasmPath, null);
  server.override(workletPath, null);
  await context?.close();
});

// Loads "standard" in the page; answers "ready" (and stops it again) or the unavailable reason.
function load(holdOpen = false): Promise<string> {
  return page.evaluate(async (hold) => {
    try {
      const suppressor = await window.quibVoice.loadNoiseSuppressor("standard", () => {});
      if (hold)
        (window as unknown as { held: unknown[] }).held = [
          ...((window as unknown as { held?: unknown[] }).held ?? []),
          suppressor,
        ];
      else suppressor.stop();
      return "ready";
    } catch (error) {
      return (error as { reason?: string }).reason ?? String(error);
    }
  }, holdOpen);
}

const fetchesOf = (path: string) => server.requests.filter((request) => request === path).length;

describe("noise suppressor loading", () => {
  it("fetches the WebAssembly bytes once for every load in a page", async () => {
    expect(await Promise.all([load(true), load(true)])).toEqual(["ready", "ready"]);
    expect(await load()).toBe("ready");
    expect(fetchesOf(wasmPath)).toBe(1);
    // Both held suppressors share one audio context, to which the worklet module was added once.
    expect(fetchesOf(workletPath)).toBe(1);
  });

  it("fetches again after a failed fetch", async () => {
    server.override(wasmPath, { status: 404, body: "gone" });
    expect(await load()).toBe("load");
    server.override(wasmPath, null);
    expect(await load()).toBe("ready");
    expect(fetchesOf(wasmPath)).toBe(2);
  });

  it.each([
    { name: "bytes that are no WebAssembly", body: new TextEncoder().encode("<!doctype html>") },
    // Valid, but without RNNoise in it: the worklet posts "failed" before "ready".
    {
      name: "a module without RNNoise's exports",
      body: Uint8Array.of(0, 0x61, 0x73, 0x6d, 1, 0, 0, 0),
    },
  ])("fails with load on $name", async ({ body }) => {
    server.override(wasmPath, { status: 200, body, contentType: "application/wasm" });
    expect(await load()).toBe("load");
  });

  it("fails with load when the worklet module cannot be added", async () => {
    server.override(workletPath, {
      status: 200,
      body: "this is not a script(",
      contentType: "text/javascript",
    });
    expect(await load()).toBe("load");
  });

  it("fails with load when the node never answers within 10 s", async () => {
    server.override(workletPath, {
      status: 200,
      contentType: "text/javascript",
      body: `registerProcessor("quib-rnnoise", class extends AudioWorkletProcessor { process() { return true; } });`,
    });
    const started = Date.now();
    expect(await load()).toBe("load");
    expect(Date.now() - started).toBeGreaterThanOrEqual(9_900);
  }, 30_000);

  it("fails with rate when the output runs at 22050 Hz", async () => {
    const slow = await context.newPage();
    await slow.addInitScript(() => {
      const Native = AudioContext;
      window.AudioContext = class extends Native {
        constructor(options?: AudioContextOptions) {
          super({ ...options, sampleRate: 22050 });
        }
      };
    });
    await slow.goto(`${server.origin}/index.html`);
    await slow.waitForFunction(() => window.quibVoice !== undefined);
    const reason = await slow.evaluate(() =>
      window.quibVoice
        .loadNoiseSuppressor("standard", () => {})
        .then(
          () => "ready",
          (error: { reason?: string }) => error.reason,
        ),
    );
    expect(reason).toBe("rate");
    expect(fetchesOf(wasmPath)).toBe(0);
  });
});

describe("shared audio context", () => {
  it("counts its holders, a second release of one holder counting nothing, and closes with the last", async () => {
    const states = await page.evaluate(async () => {
      const first = await window.quibVoice.openSharedAudioContext();
      const second = await window.quibVoice.openSharedAudioContext();
      const same = first.context === second.context;
      first.release();
      first.release();
      await new Promise((resolve) => setTimeout(resolve, 50));
      const afterFirst = second.context.state;
      second.release();
      await new Promise((resolve) => setTimeout(resolve, 50));
      const afterLast = second.context.state;
      const third = await window.quibVoice.openSharedAudioContext();
      const fresh = third.context !== first.context;
      third.release();
      return { same, afterFirst, afterLast, fresh };
    });
    expect(states).toEqual({ same: true, afterFirst: "running", afterLast: "closed", fresh: true });
  });
});
