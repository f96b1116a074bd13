// The pages that a mailed link opens: a password reset and an address confirmation, with the
// mails read from the service's outbox.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { launchChromium } from "../lib/chromium";
import { startService, type ServiceHandle } from "../lib/service";
import {
  linkInMail,
  path,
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

async function registerWithAddress(username: string, address: string) {
  await page.goto("/register");
  await page.getByLabel("Email address (optional)").waitFor();
  await registerThroughScreen(page, username, "first password 1", address);
  await page.waitForURL("**/friends");
}

async function signOutThroughMenu() {
  await page.getByRole("button", { name: "Settings" }).click();
  await page.getByRole("menuitem", { name: "Sign out" }).click();
  await page.waitForURL("**/sign-in");
}

describe("mailed links", () => {
  it("confirms the address signed in, and resets a forgotten password with the mailed link", async () => {
    const username = uniqueName("reset");
    const address = `${username}@example.org`;
    await registerWithAddress(username, address);

    // Signed in: the page asks first and offers the way back into Quib.
    await page.goto(await linkInMail(service, address, "/confirm-email#"));
    const confirm = page.getByRole("button", { name: "Confirm address" });
    expect(await confirm.evaluate((button) => button === document.activeElement)).toBe(true);
    await confirm.click();
    await page.getByRole("heading", { name: "Address confirmed" }).waitFor();
    expect(await page.getByRole("status").textContent()).toBe(
      `${address} is now the email address of the account ${username}. It can reset its password.`,
    );
    await page.getByRole("link", { name: "Back to Quib" }).click();
    await page.waitForURL("**/friends");
    await signOutThroughMenu();

    await page.getByRole("link", { name: "Forgot password?" }).click();
    await page.getByLabel("Email address").fill(address);
    await page.getByRole("button", { name: "Send link" }).click();
    await page.getByRole("heading", { name: "Check your email" }).waitFor();

    await page.goto(await linkInMail(service, address, "/reset-password#"));
    await page.getByLabel("New password", { exact: true }).fill("second password 2");
    await page.getByLabel("Repeat password").fill("second password 2");
    await page.getByRole("button", { name: "Save and sign in" }).click();
    await page.waitForURL("**/friends");

    // The new password is the one that works now.
    await signOutThroughMenu();
    await signInThroughScreen(page, username, "first password 1");
    await expect
      .poll(() => page.getByRole("alert").textContent())
      .toBe("Wrong username or password.");
    await signInThroughScreen(page, username, "second password 2");
    await page.waitForURL("**/friends");
  });

  it("confirms the address signed out and offers the sign-in screen", async () => {
    const username = uniqueName("conf");
    const address = `${username}@example.org`;
    await registerWithAddress(username, address);
    await signOutThroughMenu();

    await page.goto(await linkInMail(service, address, "/confirm-email#"));
    await page.getByRole("button", { name: "Confirm address" }).click();
    await page.getByRole("heading", { name: "Address confirmed" }).waitFor();
    await page.getByRole("link", { name: "Sign in" }).click();
    await page.waitForURL((url) => path(url) === "/sign-in");
  });

  it("a reset link with a 42-character token does not work and asks nothing", async () => {
    const asked: string[] = [];
    page.on("request", (request) => {
      if (new URL(request.url()).pathname.startsWith("/api/password-resets"))
        asked.push(request.url());
    });
    await page.goto(`/reset-password#${"a".repeat(42)}`);
    await page.getByRole("heading", { name: "This link does not work" }).waitFor();
    await page.getByRole("link", { name: "Ask for a new link" }).click();
    await page.waitForURL((url) => path(url) === "/forgot-password");
    expect(asked).toEqual([]);
  });
});
