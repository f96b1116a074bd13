import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";

const pageDir = fileURLToPath(new URL("./direct-chat-app", import.meta.url));
let built: Promise<string> | null = null;

// The app with a plain direct chat view, bundled once per test process from the UI's own
// sources, into a folder the service serves as its UI.
export function buildDirectChatApp(): Promise<string> {
  built ??= (async () => {
    const outDir = mkdtempSync(join(tmpdir(), "quib-direct-chat-app-"));
    await build({
      configFile: false,
      logLevel: "error",
      root: pageDir,
      mode: "production",
      esbuild: { jsx: "automatic", jsxDev: false },
      define: { "process.env.NODE_ENV": JSON.stringify("production") },
      build: { outDir, emptyOutDir: true, target: "es2022", assetsInlineLimit: 0 },
    });
    return outDir;
  })();
  return built;
}
