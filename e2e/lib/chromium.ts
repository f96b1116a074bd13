import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { chromium, type Browser, type LaunchOptions } from "playwright-core";

// Debian's Chromium, found on PATH (or QUIB_CHROMIUM), never a downloaded browser.
export function chromiumPath(): string {
  const configured = process.env.QUIB_CHROMIUM;
  if (configured) return configured;
  return execFileSync("sh", ["-c", "command -v chromium || command -v chromium-browser"], {
    encoding: "utf8",
  }).trim();
}

// Flags that keep Chromium from reaching out to the network at start.
const quietFlags = [
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

export async function launchChromium(options: LaunchOptions = {}): Promise<Browser> {
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    ...options,
    args: [...quietFlags, ...(options.args ?? [])],
  });
}

// Where a test keeps what a person should look at afterwards (screenshots, reports).
export function artifactPath(name: string): string {
  const folder = join(
    process.env.QUIB_TEST_RESULTS ?? join(process.cwd(), "..", "build", "test-results"),
    "artifacts",
  );
  mkdirSync(folder, { recursive: true });
  return join(folder, name);
}
