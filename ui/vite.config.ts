import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";
import { rnnoisePlugin } from "./rnnoise/vitePlugin";

const buildDir = fileURLToPath(new URL("../build/ui", import.meta.url));

export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  esbuild: { jsx: "automatic" },
  plugins: [rnnoisePlugin()],
  build: {
    outDir: buildDir,
    emptyOutDir: true,
    // Every file stays a file: the host serves them from its asset table by path.
    assetsInlineLimit: 0,
    target: "es2022",
  },
  test: {
    include: ["**/*.test.{ts,tsx}"],
    exclude: ["node_modules/**"],
  },
});
