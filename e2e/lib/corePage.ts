import { writeFile } from "node:fs/promises";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import type { BrowserContext, Page } from "playwright-core";
import { build } from "vite";

const entry = fileURLToPath(new URL("./core-page/entry.ts", import.meta.url));
let built: Promise<string> | null = null;

// The client core bundled by Vite once per test process, from the same sources the UI build uses,
// into a folder that the service serves as its UI: the page then comes from the service's own
// origin, as the browser build does.
export function buildCorePage(): Promise<string> {
  built ??= (async () => {
    const outDir = mkdtempSync(join(tmpdir(), "quib-core-page-"));
    await build({
      configFile: false,
      logLevel: "warn",
      build: {
        outDir,
        emptyOutDir: true,
        minify: false,
        target: "es2022",
        lib: { entry, formats: ["es"], fileName: () => "core.js" },
      },
    });
    await writeFile(
      join(outDir, "index.html"),
      '<!doctype html><html lang="en"><title>Quib core</title><script type="module" src="/core.js"></script></html>',
    );
    return outDir;
  })();
  return built;
}

export async function openCorePage(context: BrowserContext, origin: string): Promise<Page> {
  const page = await context.newPage();
  await page.goto(`${origin}/`);
  await page.waitForFunction(() => window.quibCore !== undefined);
  return page;
}

// Registers `username` in a fresh core page of the context and runs the signed-in modules until
// the realtime socket is connected; gives the page and the new user's id.
export async function registeredCorePage(
  context: BrowserContext,
  origin: string,
  username: string,
): Promise<{ page: Page; id: string }> {
  const page = await openCorePage(context, origin);
  const id = await page.evaluate((name) => window.quibCore.registerConnected(name), username);
  return { page, id };
}

// What a fake host keeps between page loads: the saved token and every write.
export interface FakeVault {
  token: string | null;
  writes: Array<string | null>;
  // How long a write takes to be answered, as a keyring behind the system bus may; none by default.
  writeDelayMs?: number;
}

// Only this test page pretends to run inside the desktop program: the same presence marker and
// command surface that the host's injected script gives, with the vault kept here in the test.
export async function pretendToBeTheHost(
  context: BrowserContext,
  serviceOrigin: string,
  vault: FakeVault,
): Promise<void> {
  await context.exposeBinding(
    "quibTestVault",
    async (_source, name: string, args: { token?: string | null }) => {
      if (name === "read_session_token") return { ok: true, value: vault.token };
      if (name === "write_session_token") {
        vault.token = args.token ?? null;
        vault.writes.push(vault.token);
        if (vault.writeDelayMs)
          await new Promise((resolve) => setTimeout(resolve, vault.writeDelayMs));
        return { ok: true, value: null };
      }
      return { ok: false, value: `${name} is not a host command` };
    },
  );
  await context.addInitScript((origin: string) => {
    const bridge = (
      window as unknown as { quibTestVault: (...args: unknown[]) => Promise<unknown> }
    ).quibTestVault;
    Object.defineProperty(window, "quibHost", {
      value: Object.freeze({
        platform: "linux",
        pushToTalkReach: "global",
        version: "0.0.0-test",
        serviceOrigin: origin,
        mediaOrigin: "ws://127.0.0.1:1",
        invoke: async (name: string, args: unknown) => {
          const answer = (await bridge(name, args ?? {})) as { ok: boolean; value: unknown };
          if (!answer.ok) throw answer.value;
          return answer.value;
        },
        listen: async () => async () => {},
      }),
    });
  }, serviceOrigin);
}
