// Menus and dialogs lie over every layer of the shell: at a narrow width, with the drawer open,
// each entry of the settings menu and each button of its dialog is what the window shows where
// it is drawn, and a click there reaches it.
import { beforeAll, describe, expect, it } from "vitest";
import { useUiInBrowser } from "../lib/fixtures";
import { registerThroughScreen, uniqueName } from "./auth-steps";
import { clickWhereDrawn } from "./shell-steps";

const ui = useUiInBrowser({ viewport: { width: 700, height: 760 }, pages: "per-file" });

beforeAll(async () => {
  await ui.page.goto("/register");
  await registerThroughScreen(ui.page, uniqueName("layers"), "a long enough secret");
  await ui.page.waitForURL((url) => url.pathname === "/friends");
});

async function openSettingsFromDrawer() {
  await ui.page.getByRole("button", { name: "Open channels and rooms" }).click();
  await ui.page.getByRole("navigation", { name: "Home" }).waitFor();
  expect(
    await clickWhereDrawn(ui.page, ui.page.getByRole("button", { name: "Settings", exact: true })),
  ).toBe(true);
  await ui.page.getByRole("menu", { name: "Settings" }).waitFor();
}

describe("the settings menu opened from the drawer at 700 px", () => {
  it("takes clicks on its theme choices and its privacy entry", async () => {
    await openSettingsFromDrawer();
    const light = ui.page.getByRole("menuitemradio", { name: "Light" });
    expect(await clickWhereDrawn(ui.page, light)).toBe(true);
    await expect
      .poll(() => ui.page.evaluate(() => document.documentElement.dataset.theme))
      .toBe("light");

    await ui.page.getByRole("button", { name: "Settings", exact: true }).click();
    const privacy = ui.page.getByRole("menuitem", { name: "Privacy policy" });
    expect(await clickWhereDrawn(ui.page, privacy)).toBe(true);
    await ui.page.getByRole("heading", { name: "Privacy policy", level: 1 }).waitFor();
    await ui.page.goBack();
    await ui.page.getByRole("heading", { name: "Friends", level: 1 }).waitFor();
  });

  it("takes a click on Sign out, and on the buttons of the dialog when that fails", async () => {
    await openSettingsFromDrawer();
    // The service is out of reach for the first try only.
    await ui.page.route("**/api/session", (route) =>
      route.request().method() === "DELETE" ? route.abort() : route.continue(),
    );
    const signOut = ui.page.getByRole("menuitem", { name: "Sign out" });
    expect(await clickWhereDrawn(ui.page, signOut)).toBe(true);
    const dialog = ui.page.getByRole("dialog", { name: "Still signed in" });
    await dialog.waitFor();
    expect(await clickWhereDrawn(ui.page, dialog.getByRole("button", { name: "Cancel" }))).toBe(
      true,
    );
    await dialog.waitFor({ state: "detached" });

    await ui.page.getByRole("button", { name: "Settings", exact: true }).click();
    expect(await clickWhereDrawn(ui.page, signOut)).toBe(true);
    await dialog.waitFor();
    await ui.page.unroute("**/api/session");
    expect(await clickWhereDrawn(ui.page, dialog.getByRole("button", { name: "Try again" }))).toBe(
      true,
    );
    await ui.page.waitForURL((url) => url.pathname === "/sign-in");
  });
});
