import { readFile } from "node:fs/promises";
import { extname, join } from "node:path";
import type { BrowserContext } from "playwright-core";
import { beforeAll, describe, expect, it } from "vitest";
import { useUiInBrowser } from "../lib/fixtures";
import { repoRoot } from "../lib/service";

const uiDir = join(repoRoot, "build/ui");
const contentTypes: Record<string, string> = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".woff2": "font/woff2",
  ".svg": "image/svg+xml",
  ".wasm": "application/wasm",
};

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

const ui = useUiInBrowser({ viewport: { width: 1000, height: 760 }, pages: "per-file" });
beforeAll(() => serveUiFromBuild(ui.context, ui.service.origin));

describe("start-up while the service is out of reach", () => {
  it("says so, asks again by itself, and signs the user back in once the service is back", async () => {
    await ui.page.goto(`${ui.service.origin}/register`);
    await ui.page.getByLabel("Username").fill(`away${Date.now() % 1_000_000}`);
    await ui.page.getByLabel("Password", { exact: true }).fill("a long enough secret");
    await ui.page.getByLabel("Repeat password").fill("a long enough secret");
    await ui.page.getByRole("button", { name: "Create account" }).click();
    await ui.page.waitForURL((url) => url.pathname === "/friends");

    await ui.service.stop();
    await ui.page.reload();
    await ui.page.getByRole("heading", { name: "Quib is out of reach" }).waitFor();
    await expect(ui.page.getByRole("alert").textContent()).resolves.toBe(
      "The connection to Quib failed, so it is not known whether you are signed in. Check your connection and try again.",
    );
    // Nothing else shows: no sign-in form and no shell.
    await expect(ui.page.getByRole("navigation").count()).resolves.toBe(0);
    await expect(ui.page.getByLabel("Username").count()).resolves.toBe(0);
    const focused = await ui.page.evaluate(() => document.activeElement?.textContent);
    expect(focused).toBe("Try again");

    // Try again asks at once; the service is still away, so the screen comes back.
    const asked = ui.page.waitForRequest((request) => request.url().endsWith("/api/session"));
    await ui.page.getByRole("button", { name: "Try again" }).click();
    await asked;
    await ui.page.getByRole("heading", { name: "Quib is out of reach" }).waitFor();

    // Once the service is back, Quib finds it by itself.
    await ui.service.start();
    await ui.page.getByRole("navigation", { name: "Home" }).waitFor();
    expect(new URL(ui.page.url()).pathname).toBe("/friends");
  });
});
