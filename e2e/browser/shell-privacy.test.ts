import { describe, expect, it } from "vitest";
import { useUiInBrowser } from "../lib/fixtures";

const ui = useUiInBrowser({ viewport: { width: 1000, height: 800 } });

const inviteFragment = "#01JFZ8Q3W6X9Y2A4B5C7D8E9FG";

describe("privacy page", () => {
  it("opened as the first page offers Open Quib, which leads into the app", async () => {
    await ui.page.goto(`${ui.service.origin}/privacy`);
    await expect(
      ui.page.getByRole("heading", { level: 1, name: "Privacy policy" }).isVisible(),
    ).resolves.toBe(true);
    const openQuib = ui.page.getByRole("link", { name: "Open Quib" });
    await expect(openQuib.isVisible()).resolves.toBe(true);
    await expect(ui.page.getByRole("button", { name: "Back" }).count()).resolves.toBe(0);

    await openQuib.click();
    await ui.page.getByRole("heading", { name: "Sign in" }).waitFor();
    expect(new URL(ui.page.url()).pathname).toBe("/sign-in");
  });

  it("reached from registration goes back there with the invite still remembered", async () => {
    await ui.page.goto(`${ui.service.origin}/invite${inviteFragment}`);
    await ui.page.getByRole("heading", { name: "Create an account" }).waitFor();
    expect(new URL(ui.page.url()).pathname).toBe("/register");

    await ui.page.getByRole("link", { name: "privacy policy" }).click();
    await ui.page.getByRole("heading", { level: 1, name: "Privacy policy" }).waitFor();
    await expect(ui.page.getByRole("link", { name: "Open Quib" }).count()).resolves.toBe(0);
    await ui.page.getByRole("button", { name: "Back" }).click();

    await ui.page.getByRole("heading", { name: "Create an account" }).waitFor();
    const username = `privacy${Date.now() % 1_000_000}`;
    await ui.page.getByLabel("Username").fill(username);
    await ui.page.getByLabel("Password", { exact: true }).fill("a long enough secret");
    await ui.page.getByLabel("Repeat password").fill("a long enough secret");
    await ui.page.getByRole("button", { name: "Create account" }).click();

    await ui.page.waitForURL((url) => url.pathname === "/invite");
    expect(new URL(ui.page.url()).hash).toBe(inviteFragment);
  });

  it("stacks the columns of each stored-data entry on narrow windows", async () => {
    const columns = async () => {
      const entry = ui.page.locator("dl").first();
      const why = await entry.getByText("Why", { exact: true }).boundingBox();
      const howLong = await entry.getByText("For how long", { exact: true }).boundingBox();
      return { why: why!, howLong: howLong! };
    };

    await ui.page.goto(`${ui.service.origin}/privacy`);
    expect(await ui.page.locator("dl").count()).toBe(11);
    const wide = await columns();
    expect(wide.howLong.x).toBeGreaterThan(wide.why.x + 100);
    expect(Math.abs(wide.howLong.y - wide.why.y)).toBeLessThan(2);

    await ui.page.setViewportSize({ width: 480, height: 800 });
    const narrow = await columns();
    expect(Math.abs(narrow.howLong.x - narrow.why.x)).toBeLessThan(2);
    expect(narrow.howLong.y).toBeGreaterThan(narrow.why.y);
  });

  it("takes the focus to its heading when opened, and leaves it in the next view", async () => {
    const focused = () =>
      ui.page.evaluate(() => {
        const element = document.activeElement;
        return element?.getAttribute("name") || element?.id || element?.textContent || null;
      });
    await ui.page.goto(`${ui.service.origin}/register`);
    await ui.page.getByRole("link", { name: "privacy policy" }).click();
    await expect.poll(focused).toBe("Privacy policy");
    await ui.page.getByRole("button", { name: "Back" }).click();
    await expect.poll(focused).toBe("username");

    await ui.page.getByLabel("Username").fill(`focus${Date.now() % 1_000_000}`);
    await ui.page.getByLabel("Password", { exact: true }).fill("a long enough secret");
    await ui.page.getByLabel("Repeat password").fill("a long enough secret");
    await ui.page.getByRole("button", { name: "Create account" }).click();
    await ui.page.waitForURL((url) => url.pathname === "/friends");
    await ui.page.getByRole("button", { name: "Settings", exact: true }).click();
    await ui.page.getByRole("menuitem", { name: "Privacy policy" }).click();
    await expect.poll(focused).toBe("Privacy policy");
    await ui.page.getByRole("button", { name: "Back" }).click();
    await expect.poll(focused).toBe("main");
  });
});
