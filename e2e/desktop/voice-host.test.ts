// The noise suppressor inside the real desktop host: its scheme refuses fetch(), so the RNNoise
// bytes come by XHR, and the worklet compiles them under the host's content security policy.
// The host here is built with the voice test page as its built-in UI (build-voice-host/).
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startHost, type HostProcess } from "../lib/host";
import { noise, power } from "../lib/sounds";
import { buildVoicePage, fromBase64, toBase64 } from "../lib/voicePage";

const top = fileURLToPath(new URL("../..", import.meta.url));
const hostBuild = join(top, "build-voice-host");

let host: HostProcess;
const previousHost = process.env.QUIB_HOST;

beforeAll(async () => {
  const uiDir = await buildVoicePage();
  const quiet = { stdio: "pipe" as const, maxBuffer: 1 << 26 };
  execFileSync(
    "cmake",
    [
      "-S",
      top,
      "-B",
      hostBuild,
      "-G",
      "Ninja",
      "-DQUIB_BUILD_SERVER=OFF",
      "-DQUIB_TEST_HOOKS=ON",
      `-DQUIB_UI_DIR=${uiDir}`,
    ],
    quiet,
  );
  execFileSync("cmake", ["--build", hostBuild, "--target", "quib"], quiet);
  process.env.QUIB_HOST = join(hostBuild, "host", "quib");
  host = await startHost();
}, 600_000);
afterAll(async () => {
  await host?.stop();
  if (previousHost === undefined) delete process.env.QUIB_HOST;
  else process.env.QUIB_HOST = previousHost;
});

describe("noise suppression in the desktop host", () => {
  it("loads RNNoise over the app scheme and suppresses noise", async () => {
    const page = await host.page();
    await page.evaluate(
      `new Promise((resolve) => { const wait = () => window.quibVoice ? resolve() : setTimeout(wait, 50); wait(); })`,
    );
    const outcome = await page.evaluate<string>(`(async () => {
      try {
        const suppressor = await window.quibVoice.loadNoiseSuppressor("standard", () => {});
        suppressor.stop();
        return "ready";
      } catch (error) {
        return String(error.reason ?? error);
      }
    })()`);
    expect(outcome).toBe("ready");

    const steady = noise("pinknoise", 48000 * 2, 48000, ["sinc", "-12k"]);
    const rendered = await page.evaluate<string>(
      `window.quibVoice.renderRnnoise(${JSON.stringify(toBase64(steady))}, 48000)`,
    );
    const output = fromBase64(rendered);
    expect(output.some(Number.isNaN)).toBe(false);
    expect(power(output, 48000) / power(steady, 48000)).toBeLessThan(0.1);
  });
});
