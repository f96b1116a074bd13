import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import type { BrowserContext, Page } from "playwright-core";
import { build } from "vite";

const pageDir = fileURLToPath(new URL("./conversation-page", import.meta.url));
let built: Promise<string> | null = null;

// The conversation view and the client core bundled once per test process from the UI's own
// sources, into a folder the service serves as its UI.
export function buildConversationPage(): Promise<string> {
  built ??= (async () => {
    const outDir = mkdtempSync(join(tmpdir(), "quib-conversation-page-"));
    await build({
      configFile: false,
      logLevel: "error",
      root: pageDir,
      mode: "production",
      esbuild: { jsx: "automatic", jsxDev: false },
      // Vitest runs with NODE_ENV=test; the page is the production build, as the UI ships.
      define: { "process.env.NODE_ENV": JSON.stringify("production") },
      build: { outDir, emptyOutDir: true, target: "es2022", assetsInlineLimit: 0 },
    });
    return outDir;
  })();
  return built;
}

export async function openConversationPage(context: BrowserContext, origin: string): Promise<Page> {
  const page = await context.newPage();
  await page.goto(`${origin}/`);
  await page.waitForFunction(() => window.quibConversationPage !== undefined);
  return page;
}
