import { beforeAll, describe, expect, it } from "vitest";
import { useUiInBrowser } from "../lib/fixtures";

const ui = useUiInBrowser({ viewport: { width: 1200, height: 800 }, pages: "per-file" });

beforeAll(async () => {
  await ui.page.goto(`${ui.service.origin}/register`);
  await ui.page.getByLabel("Username").fill(`keys${Date.now() % 1_000_000}`);
  await ui.page.getByLabel("Password", { exact: true }).fill("a long enough secret");
  await ui.page.getByLabel("Repeat password").fill("a long enough secret");
  await ui.page.getByRole("button", { name: "Create account" }).click();
  await ui.page.getByRole("navigation", { name: "Home" }).waitFor();
});

// The region that holds the focus, by its accessible name (or id for the main region).
function focusedRegion(): Promise<string | null> {
  return ui.page.evaluate(() => {
    const region = document.activeElement?.closest("[data-region]");
    return region ? (region.getAttribute("aria-label") ?? region.id) : null;
  });
}

async function cycle(key: "F6" | "Shift+F6", presses: number): Promise<(string | null)[]> {
  const seen: (string | null)[] = [];
  for (let press = 0; press < presses; press++) {
    await ui.page.keyboard.press(key);
    seen.push(await focusedRegion());
  }
  return seen;
}

describe("moving between regions by keyboard", () => {
  it("F6 and Shift+F6 go round the visible regions of a wide window", async () => {
    await ui.page.setViewportSize({ width: 1200, height: 800 });
    await ui.page.goto(`${ui.service.origin}/friends`);
    await ui.page.getByRole("navigation", { name: "Home" }).waitFor();
    expect(await cycle("F6", 5)).toEqual([
      "Channels",
      "Home",
      "main",
      "Voice controls",
      "Channels",
    ]);
    expect(await cycle("Shift+F6", 2)).toEqual(["Voice controls", "main"]);
  });

  it("leaves out the rail and sidebar of a narrow window until the drawer opens", async () => {
    await ui.page.setViewportSize({ width: 600, height: 800 });
    await ui.page.goto(`${ui.service.origin}/friends`);
    await ui.page.getByRole("heading", { name: "Friends", level: 1 }).waitFor();
    expect(await cycle("F6", 3)).toEqual(["main", "Voice controls", "main"]);

    await ui.page.getByRole("button", { name: "Open channels and rooms" }).click();
    expect(await focusedRegion()).toBe("Home");
    // The main region lies inert under the drawer, so it is no candidate.
    expect(await cycle("F6", 3)).toEqual(["Voice controls", "Channels", "Home"]);
    await ui.page.keyboard.press("Escape");
    expect(await ui.page.evaluate(() => document.activeElement?.id)).toBe("drawer-button");
  });

  it("the skip link is the first stop and moves focus to the main region", async () => {
    await ui.page.setViewportSize({ width: 1200, height: 800 });
    await ui.page.goto(`${ui.service.origin}/friends`);
    await ui.page.getByRole("navigation", { name: "Home" }).waitFor();
    await ui.page.keyboard.press("Tab");
    const skip = ui.page.getByRole("link", { name: "Skip to content" });
    expect(await skip.evaluate((link) => link === document.activeElement)).toBe(true);
    const box = await skip.boundingBox();
    expect(box!.y).toBeGreaterThanOrEqual(0);
    await ui.page.keyboard.press("Enter");
    expect(await ui.page.evaluate(() => document.activeElement?.id)).toBe("main");
  });
});
