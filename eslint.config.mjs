// ESLint for the TypeScript and JavaScript of the repository: the recommended JavaScript and
// TypeScript rules everywhere, the React hooks rules on the UI. Formatting is prettier's job.
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import { defineConfig, globalIgnores } from "eslint/config";
import globals from "globals";
import tseslint from "typescript-eslint";

export default defineConfig([
  globalIgnores(["build/", "build-*/", "**/node_modules/", "ui/dist/"]),
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    linterOptions: { reportUnusedDisableDirectives: "error" },
    rules: {
      // A leading underscore marks a parameter a signature needs but the body does not use.
      "@typescript-eslint/no-unused-vars": [
        "error",
        { argsIgnorePattern: "^_", varsIgnorePattern: "^_", caughtErrors: "none" },
      ],
    },
  },
  {
    files: ["ui/**/*.{ts,tsx}"],
    extends: [reactHooks.configs.flat.recommended],
  },
  {
    // TypeScript resolves names itself; the plain JavaScript needs its globals named.
    files: ["**/*.mjs"],
    languageOptions: { globals: globals.node },
  },
  {
    // Injected into the host's pages, after Qt's qwebchannel.js.
    files: ["host/src/bridge.js"],
    languageOptions: {
      sourceType: "script",
      globals: { ...globals.browser, QWebChannel: "readonly", hostInfo: "readonly" },
    },
  },
]);
