// Signing in, registering and signing out in Chromium against the real service, as a user does it.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { launchChromium } from "../lib/chromium";
import { startService, type ServiceHandle } from "../lib/service";
import {
  path,
  registerByApi,
  registerThroughScreen,
  signInThroughScreen,
  uniqueName,
} from "./auth-steps";

let service: ServiceHandle;
let browser: Browser;
let context: BrowserContext;
let page: Page;

beforeAll(async () => {
  service = await startService();
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
  await service?.dispose();
});
beforeEach(async () => {
  await context?.close();
  context = await browser.newContext({ baseURL: service.origin });
  page = await context.newPage();
});

describe("signing in and out", () => {
  it("registers, lands on the friends view, and signs out to a sign-in screen without from", async () => {
    const username = uniqueName("reg");
    await page.goto("/");
    await page.waitForURL("**/sign-in");
    await page.getByRole("link", { name: "Create an account" }).click();
    await registerThroughScreen(page, username, "correct horse 1");
    await page.waitForURL("**/friends");

    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("menuitem", { name: "Sign out" }).click();
    await page.waitForURL("**/sign-in");
    expect(
      await page.evaluate(() => (history.state as { usr?: unknown } | null)?.usr ?? null),
    ).toBeNull();

    // Without from, the next sign-in goes to / and from there to the friends view.
    await signInThroughScreen(page, username, "correct horse 1");
    await page.waitForURL("**/friends");
  });

  it("a room link opened while signed out leads back to that room after signing in", async () => {
    const username = uniqueName("deep");
    await registerByApi(service.origin, username, "correct horse 2");
    await page.goto("/channels/c1/text/r1?q=1#m5");
    await page.waitForURL("**/sign-in");
    await signInThroughScreen(page, username, "correct horse 2");
    await page.waitForURL((url) => path(url) === "/channels/c1/text/r1?q=1#m5");
  });

  it("an invite link opened while signed out goes to registration, and back with its fragment", async () => {
    const code = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    await page.goto(`/invite#${code}`);
    await page.waitForURL("**/register");
    expect(
      await page.evaluate(() => (history.state as { usr?: { from?: unknown } }).usr?.from),
    ).toEqual({
      pathname: "/invite",
      search: "",
      hash: `#${code}`,
    });
    // The way over the sign-in screen and back keeps where the user came from.
    await page.getByRole("link", { name: "Sign in" }).click();
    await page.getByRole("link", { name: "Create an account" }).click();
    await registerThroughScreen(page, uniqueName("inv"), "correct horse 3");
    await page.waitForURL((url) => path(url) === `/invite#${code}`);
  });

  it("a wrong password empties and focuses the password field and keeps the username", async () => {
    const username = uniqueName("wrong");
    await registerByApi(service.origin, username, "correct horse 4");
    await page.goto("/sign-in");
    await signInThroughScreen(page, username, "not the password");
    await expect
      .poll(() => page.getByRole("alert").textContent())
      .toBe("Wrong username or password.");
    const password = page.getByLabel("Password");
    expect(await password.inputValue()).toBe("");
    expect(await password.evaluate((input) => input === document.activeElement)).toBe(true);
    expect(await page.getByLabel("Username").inputValue()).toBe(username);
  });

  it("an empty submit shows both errors and focuses the username field", async () => {
    await page.goto("/sign-in");
    await page.getByLabel("Password").focus();
    await page.getByRole("button", { name: "Sign in" }).click();
    await page.getByText("Enter your username.").waitFor();
    await page.getByText("Enter your password.").waitFor();
    const username = page.getByLabel("Username");
    expect(await username.evaluate((input) => input === document.activeElement)).toBe(true);
    expect(await username.getAttribute("aria-invalid")).toBe("true");
  });
});
