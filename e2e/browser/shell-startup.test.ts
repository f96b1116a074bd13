import { readFile } from "node:fs/promises";
import { extname, join } from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchChromium } from "../lib/chromium";
import { repoRoot, startService, type ServiceHandle } from "../lib/service";

const uiDir = join(repoRoot, "build/ui");
const contentTypes: Record<string, string> = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".woff2": "font/woff2",
  ".svg": "image/svg+xml",
  ".wasm": "application/wasm",
};

let service: ServiceHandle;
let browser: Browser;
let context: BrowserContext;
let page: Page;

// The UI's own files come straight from the build, as the desktop program carries them inside;
// only the API goes to the service. So the page still loads while the service is stopped.
async function serveUiFromBuild(context: BrowserContext, origin: string) {
  await context.route(`${origin}/**`, async (route) => {
    const { pathname } = new URL(route.request().url());
    if (pathname.startsWith("/api/")) return route.continue();
    const file = extname(pathname) ? join(uiDir, pathname) : join(uiDir, "index.html");
    try {
      const body = await readFile(file);
      return route.fulfill({ status: 200, contentType: contentTypes[extname(file)], body });
    } catch {
      return route.fulfill({ status: 404, body: "" });
    }
  });
}

beforeAll(async () => {
  service = await startService();
  browser = await launchChromium();
  context = await browser.newContext({ viewport: { width: 1000, height: 760 } });
  await serveUiFromBuild(context, service.origin);
  page = await context.newPage();
});

afterAll(async () => {
  await browser?.close();
  await service?.dispose();
});

describe("start-up while the service is out of reach", () => {
  it("says so, and Try again signs the user back in once the service is back", async () => {
    await page.goto(`${service.origin}/register`);
    await page.getByLabel("Username").fill(`away${Date.now() % 1_000_000}`);
    await page.getByLabel("Password", { exact: true }).fill("a long enough secret");
    await page.getByLabel("Repeat password").fill("a long enough secret");
    await page.getByRole("button", { name: "Create account" }).click();
    await page.waitForURL((url) => url.pathname === "/friends");

    await service.stop();
    await page.reload();
    await page.getByRole("heading", { name: "Quib is out of reach" }).waitFor();
    await expect(page.getByRole("alert").textContent()).resolves.toBe(
      "The connection to Quib failed, so it is not known whether you are signed in. Check your connection and try again.",
    );
    // Nothing else shows: no sign-in form and no shell.
    await expect(page.getByRole("navigation").count()).resolves.toBe(0);
    await expect(page.getByLabel("Username").count()).resolves.toBe(0);
    const focused = await page.evaluate(() => document.activeElement?.textContent);
    expect(focused).toBe("Try again");

    await service.start();
    await page.getByRole("button", { name: "Try again" }).click();
    await page.getByRole("navigation", { name: "Home" }).waitFor();
    expect(new URL(page.url()).pathname).toBe("/friends");
  });
});
