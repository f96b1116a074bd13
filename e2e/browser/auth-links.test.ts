// The pages that a mailed link opens: a password reset and an address confirmation, with the
// mails read from the service's outbox.
import { describe, expect, it } from "vitest";
import { useUiInBrowser } from "../lib/fixtures";
import {
  linkInMail,
  path,
  registerThroughScreen,
  signInThroughScreen,
  uniqueName,
} from "./auth-steps";

const ui = useUiInBrowser();

async function registerWithAddress(username: string, address: string) {
  await ui.page.goto("/register");
  await ui.page.getByLabel("Email address (optional)").waitFor();
  await registerThroughScreen(ui.page, username, "first password 1", address);
  await ui.page.waitForURL("**/friends");
}

async function signOutThroughMenu() {
  await ui.page.getByRole("button", { name: "Settings", exact: true }).click();
  await ui.page.getByRole("menuitem", { name: "Sign out" }).click();
  await ui.page.waitForURL("**/sign-in");
}

describe("mailed links", () => {
  it("confirms the address signed in, and resets a forgotten password with the mailed link", async () => {
    const username = uniqueName("reset");
    const address = `${username}@example.org`;
    await registerWithAddress(username, address);

    // Signed in: the page asks first and offers the way back into Quib.
    await ui.page.goto(await linkInMail(ui.service, address, "/confirm-email#"));
    const confirm = ui.page.getByRole("button", { name: "Confirm address" });
    expect(await confirm.evaluate((button) => button === document.activeElement)).toBe(true);
    await confirm.click();
    await ui.page.getByRole("heading", { name: "Address confirmed" }).waitFor();
    expect(await ui.page.getByRole("status").textContent()).toBe(
      `${address} is now the email address of the account ${username}. It can reset its password.`,
    );
    await ui.page.getByRole("link", { name: "Back to Quib" }).click();
    await ui.page.waitForURL("**/friends");
    await signOutThroughMenu();

    await ui.page.getByRole("link", { name: "Forgot password?" }).click();
    await ui.page.getByLabel("Email address").fill(address);
    await ui.page.getByRole("button", { name: "Send link" }).click();
    await ui.page.getByRole("heading", { name: "Check your email" }).waitFor();

    await ui.page.goto(await linkInMail(ui.service, address, "/reset-password#"));
    await ui.page.getByLabel("New password", { exact: true }).fill("second password 2");
    await ui.page.getByLabel("Repeat password").fill("second password 2");
    await ui.page.getByRole("button", { name: "Save and sign in" }).click();
    await ui.page.waitForURL("**/friends");

    // The new password is the one that works now.
    await signOutThroughMenu();
    await signInThroughScreen(ui.page, username, "first password 1");
    await expect
      .poll(() => ui.page.getByRole("alert").textContent())
      .toBe("Wrong username or password.");
    await signInThroughScreen(ui.page, username, "second password 2");
    await ui.page.waitForURL("**/friends");
  });

  it("confirms the address signed out and offers the sign-in screen", async () => {
    const username = uniqueName("conf");
    const address = `${username}@example.org`;
    await registerWithAddress(username, address);
    await signOutThroughMenu();

    await ui.page.goto(await linkInMail(ui.service, address, "/confirm-email#"));
    await ui.page.getByRole("button", { name: "Confirm address" }).click();
    await ui.page.getByRole("heading", { name: "Address confirmed" }).waitFor();
    await ui.page.getByRole("link", { name: "Sign in" }).click();
    await ui.page.waitForURL((url) => path(url) === "/sign-in");
  });

  it("a reset link with a 42-character token does not work and asks nothing", async () => {
    const asked: string[] = [];
    ui.page.on("request", (request) => {
      if (new URL(request.url()).pathname.startsWith("/api/password-resets"))
        asked.push(request.url());
    });
    await ui.page.goto(`/reset-password#${"a".repeat(42)}`);
    await ui.page.getByRole("heading", { name: "This link does not work" }).waitFor();
    await ui.page.getByRole("link", { name: "Ask for a new link" }).click();
    await ui.page.waitForURL((url) => path(url) === "/forgot-password");
    expect(asked).toEqual([]);
  });
});
