// The app built as a developer runs it (React and React Router in development, which warn about
// misuse) and walked through every kind of route: any warning or error in the console fails.
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, BrowserContext, ConsoleMessage } from "playwright-core";
import { build } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchChromium } from "../lib/chromium";
import { useService } from "../lib/fixtures";
import { repoRoot } from "../lib/service";
import { registerThroughScreen, uniqueName } from "./auth-steps";

const uiDir = mkdtempSync(join(tmpdir(), "quib-ui-development-"));

// Registered before the service's own hooks, so that it serves this build.
beforeAll(async () => {
  await build({
    configFile: join(repoRoot, "ui/vite.config.ts"),
    mode: "development",
    // Rollup's notes about the router's "use client" lines are no news.
    logLevel: "error",
    define: { "process.env.NODE_ENV": JSON.stringify("development") },
    build: { outDir: uiDir, emptyOutDir: true, minify: false },
  });
}, 120_000);

const service = useService({ ui: uiDir });
let browser: Browser;
let context: BrowserContext;
const noise: string[] = [];

// The browser's own line about an answer such as the 401 of a signed-out start is no fault of
// the page; everything else the page says at warning level or above is.
function record(message: ConsoleMessage) {
  if (message.type() !== "warning" && message.type() !== "error") return;
  if (message.text().startsWith("Failed to load resource:")) return;
  noise.push(`${message.type()}: ${message.text()} (${new URL(message.page()!.url()).pathname})`);
}

beforeAll(async () => {
  browser = await launchChromium();
  context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
  context.on("console", record);
  context.on("weberror", (error) => noise.push(`page error: ${error.error().message}`));
});

afterAll(async () => {
  await context?.close();
  await browser?.close();
});

const signedOutPaths = [
  "/sign-in",
  "/register",
  "/forgot-password",
  "/reset-password",
  "/confirm-email",
  "/privacy",
];
const signedInPaths = [
  "/friends",
  "/direct/u2",
  "/invite",
  "/no/such/place",
  "/channels/c1",
  "/channels/c1/text/r1",
  "/channels/c1/voice/r1",
];

describe("the console of a development build", () => {
  it("stays quiet on every signed-out screen and every signed-in route", async () => {
    const page = await context.newPage();
    for (const path of signedOutPaths) {
      await page.goto(`${service.origin}${path}`);
      await page.getByRole("heading", { level: 1 }).first().waitFor();
    }
    await page.goto(`${service.origin}/register`);
    await registerThroughScreen(page, uniqueName("quiet"), "a long enough secret");
    await page.waitForURL((url) => url.pathname === "/friends");
    for (const path of signedInPaths) {
      // Moving inside the app, as a user does, so that every route renders in one document.
      await page.evaluate((to) => {
        history.pushState(null, "", to);
        dispatchEvent(new PopStateEvent("popstate"));
      }, path);
      await page.getByRole("heading", { level: 1 }).first().waitFor();
      await page.waitForFunction((to) => location.pathname === to, path);
    }
    await page.goto(`${service.origin}/channels/c1/voice/r1`);
    await page.getByRole("heading", { name: "Not found", level: 1 }).waitFor();
    expect(noise).toEqual([]);
  });
});
