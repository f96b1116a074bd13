import { defineConfig } from "vitest/config";

// Tests that drive real programs: one at a time, with room for slow starts.
export default defineConfig({
  test: {
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
    projects: [
      { extends: true, test: { name: "browser", include: ["browser/**/*.test.ts"] } },
      { extends: true, test: { name: "desktop", include: ["desktop/**/*.test.ts"] } },
    ],
  },
});
