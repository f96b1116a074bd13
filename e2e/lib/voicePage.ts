// The voice audio test page: the real worklets, the real RNNoise module and the loaders, built by
// Vite with the UI's own configuration and served from a loopback origin.
import { execFileSync } from "node:child_process";
import { readdirSync } from "node:fs";
import { join } from "node:path";
import type { BrowserContext, Page } from "playwright-core";
import { buildTestPage, repoTop as top } from "./pageBuild";
import { startStaticServer, type StaticServer } from "./staticServer";
export type { VoicePage, GateProbe } from "./voice-page/entry";

let built: Promise<string> | null = null;

// Built once per test process.
export function buildVoicePage(): Promise<string> {
  built ??= buildTestPage("voice-page");
  return built;
}

// Native RNNoise from the same sources (build/rnnoise/frames), for comparison.
export function nativeRnnoise(): string {
  execFileSync("bash", [join(top, "ui/rnnoise/build.sh"), "native"], { stdio: "inherit" });
  return join(top, "build/rnnoise/frames");
}

export function denoiseNatively(samples: Float32Array): Float32Array {
  const output = execFileSync(nativeRnnoise(), [], {
    input: Buffer.from(samples.buffer, samples.byteOffset, samples.byteLength),
    maxBuffer: 1 << 28,
  });
  return new Float32Array(
    output.buffer.slice(output.byteOffset, output.byteOffset + output.byteLength),
  );
}

export async function startVoicePageServer(): Promise<StaticServer> {
  return startStaticServer(await buildVoicePage());
}

// The file name under /assets/ that starts with the given stem (the build hashes names).
export async function assetPath(stem: string, extension: string): Promise<string> {
  const dir = join(await buildVoicePage(), "assets");
  const name = readdirSync(dir).find(
    (file) => file.startsWith(`${stem}-`) && file.endsWith(extension),
  );
  if (!name) throw new Error(`no ${stem}*${extension} in the voice page build`);
  return `/assets/${name}`;
}

// Audio may start without a gesture: these tests have no user to press a key.
export const audioFlags = ["--autoplay-policy=no-user-gesture-required"];

export async function openVoicePage(context: BrowserContext, server: StaticServer): Promise<Page> {
  const page = await context.newPage();
  await page.goto(`${server.origin}/index.html`);
  await page.waitForFunction(() => window.quibVoice !== undefined);
  return page;
}

export function toBase64(samples: Float32Array): string {
  return Buffer.from(samples.buffer, samples.byteOffset, samples.byteLength).toString("base64");
}

export function fromBase64(text: string): Float32Array {
  const bytes = Buffer.from(text, "base64");
  return new Float32Array(
    bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength),
  );
}
