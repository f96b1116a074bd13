import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { artifactPath } from "../lib/chromium";
import type { DevToolsPage } from "../lib/devtools";
import { useService } from "../lib/fixtures";
import { mainWindow, screenshot, startHost, waitFor, type HostProcess } from "../lib/host";

const service = useService();
let host: HostProcess | undefined;
const username = `desk${Date.now() % 1_000_000}`;
const password = "a long enough secret";

beforeAll(async () => {
  // The account exists already; the test is about signing in from the desktop program.
  const answer = await fetch(`${service.origin}/api/account`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ username, password, transport: "bearer" }),
  });
  expect(answer.status).toBe(200);
});

afterEach(async () => {
  await host?.stop();
  host = undefined;
});

async function openHost(): Promise<DevToolsPage> {
  host = await startHost({ env: { QUIB_TEST_SERVICE_ORIGIN: service.origin } });
  await waitFor(() => mainWindow(), { what: "the main window" });
  return host.page();
}

function text(page: DevToolsPage, expression: string): Promise<string | null> {
  return page.evaluate<string | null>(expression);
}

const heading = `document.querySelector("h1")?.textContent ?? null`;
const path = `location.pathname`;
const lead = `document.querySelector(".kit-auth__lead")?.textContent ?? null`;

// Puts text into a field as typing does (through the input method), so React sees it.
async function type(page: DevToolsPage, selector: string, value: string) {
  await page.evaluate(`document.querySelector(${JSON.stringify(selector)}).focus()`);
  await page.send("Input.insertText", { text: value });
}

async function settle(page: DevToolsPage) {
  // Two frames, so that what was just rendered is also painted.
  await page.evaluate(
    `new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))`,
  );
}

describe("signing in in the desktop program", () => {
  it("signs in with a bearer token that the next start finds in the vault, until sign-out", async () => {
    let page = await openHost();
    await waitFor(async () => (await text(page, heading)) === "Sign in", {
      what: "the sign-in screen",
    });
    expect(await text(page, path)).toBe("/sign-in");
    expect(await text(page, `document.documentElement.dataset.theme`)).toBe("dark");
    await page.evaluate(`document.fonts.ready.then(() => true)`);
    await settle(page);
    screenshot(mainWindow()!.id, artifactPath("signin-host-sign-in.png"));

    await type(page, `input[name="username"]`, username);
    await type(page, `input[type="password"]`, password);
    await page.evaluate(
      `[...document.querySelectorAll("button")].find((b) => b.textContent === "Sign in").click()`,
    );

    await waitFor(async () => (await text(page, path)) === "/friends", {
      what: "the signed-in shell",
    });
    await waitFor(
      async () =>
        (await text(page, `document.querySelector('nav[aria-label="Home"]') ? "home" : null`)) ===
        "home",
      { what: "the Home sidebar" },
    );
    expect(await text(page, heading)).toBe("Friends");
    await settle(page);
    screenshot(mainWindow()!.id, artifactPath("signin-host-shell.png"));

    // A new start restores the session from the vault, without the sign-in screen.
    await host!.stop();
    host = undefined;
    page = await openHost();
    await waitFor(async () => (await text(page, path)) === "/friends", {
      what: "the restored session",
    });
    await waitFor(async () => (await text(page, heading)) === "Friends", {
      what: "the Friends view",
    });

    // Signing out forgets the token: the start after that shows the sign-in screen again.
    await page.evaluate(`document.querySelector('button[aria-label="Settings"]').click()`);
    await waitFor(
      () =>
        page.evaluate<boolean>(
          `(() => { const item = [...document.querySelectorAll('[role="menuitem"]')].find((e) => e.textContent === "Sign out"); item?.click(); return Boolean(item); })()`,
        ),
      { what: "the Sign out entry" },
    );
    await waitFor(async () => (await text(page, path)) === "/sign-in", { what: "signing out" });
    // Signing out ends the session at the service, which closes the realtime socket: that must
    // not read as a session ended elsewhere, not even a moment later.
    await waitFor(async () => (await text(page, lead)) === "Welcome back.", {
      what: "the welcome back after signing out",
    });
    await new Promise((resolve) => setTimeout(resolve, 1000));
    expect(await text(page, lead)).toBe("Welcome back.");
    await host!.stop();
    host = undefined;
    page = await openHost();
    await waitFor(async () => (await text(page, heading)) === "Sign in", {
      what: "the sign-in screen after signing out",
    });
  });
});
