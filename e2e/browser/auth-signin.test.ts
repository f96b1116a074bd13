// Signing in, registering and signing out in Chromium against the real service, as a user does it.
import { describe, expect, it } from "vitest";
import { useUiInBrowser } from "../lib/fixtures";
import {
  path,
  registerByApi,
  registerThroughScreen,
  signInThroughScreen,
  uniqueName,
} from "./auth-steps";

const ui = useUiInBrowser();

describe("signing in and out", () => {
  it("registers, lands on the friends view, and signs out to a sign-in screen without from", async () => {
    const username = uniqueName("reg");
    await ui.page.goto("/");
    await ui.page.waitForURL("**/sign-in");
    await ui.page.getByRole("link", { name: "Create an account" }).click();
    await registerThroughScreen(ui.page, username, "correct horse 1");
    await ui.page.waitForURL("**/friends");

    await ui.page.getByRole("button", { name: "Settings", exact: true }).click();
    await ui.page.getByRole("menuitem", { name: "Sign out" }).click();
    await ui.page.waitForURL("**/sign-in");
    // Signing out closes the realtime socket at the service: that is no session ended elsewhere.
    const lead = ui.page.locator(".kit-auth__lead");
    await expect.poll(() => lead.textContent()).toBe("Welcome back.");
    await ui.page.waitForTimeout(1000);
    expect(await lead.textContent()).toBe("Welcome back.");
    expect(
      await ui.page.evaluate(() => (history.state as { usr?: unknown } | null)?.usr ?? null),
    ).toBeNull();

    // Without from, the next sign-in goes to / and from there to the friends view.
    await signInThroughScreen(ui.page, username, "correct horse 1");
    await ui.page.waitForURL("**/friends");
  });

  it("a room link opened while signed out leads back to that room after signing in", async () => {
    const username = uniqueName("deep");
    await registerByApi(ui.service.origin, username, "correct horse 2");
    await ui.page.goto("/channels/c1/text/r1?q=1#m5");
    await ui.page.waitForURL("**/sign-in");
    await signInThroughScreen(ui.page, username, "correct horse 2");
    await ui.page.waitForURL((url) => path(url) === "/channels/c1/text/r1?q=1#m5");
  });

  it("an invite link opened while signed out goes to registration, and back with its fragment", async () => {
    const code = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    await ui.page.goto(`/invite#${code}`);
    await ui.page.waitForURL("**/register");
    expect(
      await ui.page.evaluate(() => (history.state as { usr?: { from?: unknown } }).usr?.from),
    ).toEqual({
      pathname: "/invite",
      search: "",
      hash: `#${code}`,
    });
    // The way over the sign-in screen and back keeps where the user came from.
    await ui.page.getByRole("link", { name: "Sign in" }).click();
    await ui.page.getByRole("link", { name: "Create an account" }).click();
    await registerThroughScreen(ui.page, uniqueName("inv"), "correct horse 3");
    await ui.page.waitForURL((url) => path(url) === `/invite#${code}`);
  });

  it("a wrong password empties and focuses the password field and keeps the username", async () => {
    const username = uniqueName("wrong");
    await registerByApi(ui.service.origin, username, "correct horse 4");
    await ui.page.goto("/sign-in");
    await signInThroughScreen(ui.page, username, "not the password");
    await expect
      .poll(() => ui.page.getByRole("alert").textContent())
      .toBe("Wrong username or password.");
    const password = ui.page.getByLabel("Password");
    expect(await password.inputValue()).toBe("");
    expect(await password.evaluate((input) => input === document.activeElement)).toBe(true);
    expect(await ui.page.getByLabel("Username").inputValue()).toBe(username);
  });

  it("an empty submit shows both errors and focuses the username field", async () => {
    await ui.page.goto("/sign-in");
    await ui.page.getByLabel("Password").focus();
    await ui.page.getByRole("button", { name: "Sign in" }).click();
    await ui.page.getByText("Enter your username.").waitFor();
    await ui.page.getByText("Enter your password.").waitFor();
    const username = ui.page.getByLabel("Username");
    expect(await username.evaluate((input) => input === document.activeElement)).toBe(true);
    expect(await username.getAttribute("aria-invalid")).toBe("true");
  });

  it("leaves the focus on the main region after registering and after signing in", async () => {
    const focused = () => ui.page.evaluate(() => document.activeElement?.id || null);
    const username = uniqueName("focus");
    await ui.page.goto("/register");
    await registerThroughScreen(ui.page, username, "correct horse 5");
    await ui.page.waitForURL("**/friends");
    await expect.poll(focused).toBe("main");

    await ui.page.getByRole("button", { name: "Settings", exact: true }).click();
    await ui.page.getByRole("menuitem", { name: "Sign out" }).click();
    await ui.page.waitForURL("**/sign-in");
    await ui.page.getByLabel("Username").fill(username);
    await ui.page.getByLabel("Password").fill("correct horse 5");
    await ui.page.keyboard.press("Enter");
    await ui.page.waitForURL("**/friends");
    await expect.poll(focused).toBe("main");
  });
});

describe("the Forgot password link", () => {
  it("is as wide as its text, and its arrival with the features moves nothing", async () => {
    // The features answer waits until the form has been measured without it.
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    await ui.page.route("**/api/features", async (route) => {
      await held;
      await route.continue();
    });
    const controls = () =>
      ui.page.evaluate(() =>
        ["Username", "Password", "Sign in"].map((name) => {
          const control =
            document.querySelector(`input[name="${name.toLowerCase()}"]`) ??
            Array.from(document.querySelectorAll("button")).find(
              (button) => button.textContent === name,
            );
          const box = control!.getBoundingClientRect();
          return [name, Math.round(box.top), Math.round(box.left)];
        }),
      );
    await ui.page.goto("/sign-in");
    await ui.page.getByRole("button", { name: "Sign in" }).waitFor();
    const before = await controls();
    release();
    const link = ui.page.getByRole("link", { name: "Forgot password?" });
    await link.waitFor();
    expect(await controls()).toEqual(before);

    const widths = await link.evaluate((element) => {
      const text = document.createRange();
      text.selectNodeContents(element);
      return {
        link: element.getBoundingClientRect().width,
        text: text.getBoundingClientRect().width,
        card: element.closest("section")!.getBoundingClientRect().width,
      };
    });
    expect(Math.abs(widths.link - widths.text)).toBeLessThan(1);
    expect(widths.link).toBeLessThan(widths.card / 2);
  });
});
