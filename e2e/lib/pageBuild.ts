// Builds a test page folder (entry.ts and index.html) with Vite and the UI's own configuration
// into build/e2e/<name>: the page runs the real UI modules it imports.
import { copyFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";

export const repoTop = fileURLToPath(new URL("../..", import.meta.url));

export async function buildTestPage(name: string): Promise<string> {
  const pageDir = join(repoTop, "e2e", "lib", name);
  const outDir = join(repoTop, "build", "e2e", name);
  await build({
    configFile: join(repoTop, "ui/vite.config.ts"),
    logLevel: "warn",
    build: {
      outDir,
      emptyOutDir: true,
      rollupOptions: {
        input: join(pageDir, "entry.ts"),
        output: { entryFileNames: "assets/[name].js" },
      },
    },
  });
  copyFileSync(join(pageDir, "index.html"), join(outDir, "index.html"));
  return outDir;
}
