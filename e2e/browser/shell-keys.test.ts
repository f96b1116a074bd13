import { beforeAll, describe, expect, it } from "vitest";
import { useUiInBrowser } from "../lib/fixtures";
import { colorsAt, type Rgb } from "./shell-steps";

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

  it.each([
    { width: 1200, drawer: false, regions: ["Channels", "Home", "main", "Voice controls"] },
    { width: 600, drawer: true, regions: ["Voice controls", "Channels", "Home"] },
  ])(
    "each region shows the 2 px accent ring inside its visible box at $width px",
    async ({ width, drawer, regions }) => {
      await ui.page.setViewportSize({ width, height: 800 });
      await ui.page.goto(`${ui.service.origin}/friends`);
      await ui.page.getByRole("heading", { name: "Friends", level: 1 }).waitFor();
      if (drawer) await ui.page.getByRole("button", { name: "Open channels and rooms" }).click();
      const accent: Rgb = [108, 196, 255];
      for (const region of regions) {
        await ui.page.keyboard.press("F6");
        expect(await focusedRegion()).toBe(region);
        const ring = await ui.page.evaluate(() => {
          const element = document.activeElement as HTMLElement;
          const css = getComputedStyle(element);
          const box = element.getBoundingClientRect();
          return {
            look: [css.outlineStyle, css.outlineWidth, css.outlineColor],
            offset: parseFloat(css.outlineOffset),
            box: { left: box.left, top: box.top, right: box.right, bottom: box.bottom },
            window: { width: innerWidth, height: innerHeight },
          };
        });
        expect(ring.look, region).toEqual(["solid", "2px", "rgb(108, 196, 255)"]);
        // Drawn inside the region, which lies inside the window: nothing can cut it off.
        expect(ring.offset, region).toBeLessThanOrEqual(-2);
        expect(ring.box.left).toBeGreaterThanOrEqual(0);
        expect(ring.box.top).toBeGreaterThanOrEqual(0);
        expect(ring.box.right).toBeLessThanOrEqual(ring.window.width);
        expect(ring.box.bottom).toBeLessThanOrEqual(ring.window.height);
        // And on screen: the innermost pixel of each edge, at its middle, is the accent colour.
        const { left, top, right, bottom } = ring.box;
        const across = (left + right) / 2;
        const down = (top + bottom) / 2;
        const edges = await colorsAt(ui.page, [
          { x: left + 1, y: down },
          { x: right - 2, y: down },
          { x: across, y: top + 1 },
          { x: across, y: bottom - 2 },
        ]);
        for (const color of edges) {
          expect(
            color.every((channel, index) => Math.abs(channel - accent[index]!) <= 8),
            `${region}: ${color} is not the accent colour`,
          ).toBe(true);
        }
      }
    },
  );

  it("the skip link is no stop while the open drawer makes the main region inert", async () => {
    await ui.page.setViewportSize({ width: 600, height: 800 });
    await ui.page.goto(`${ui.service.origin}/friends`);
    await ui.page.getByRole("button", { name: "Open channels and rooms" }).click();
    await ui.page.getByRole("link", { name: /^Home/ }).focus();
    // Back from the first control of the drawer, and round the whole page forwards.
    await ui.page.keyboard.press("Shift+Tab");
    const stops = [await ui.page.evaluate(() => document.activeElement?.textContent ?? null)];
    for (let press = 0; press < 12; press++) {
      await ui.page.keyboard.press("Tab");
      stops.push(await ui.page.evaluate(() => document.activeElement?.textContent ?? null));
    }
    expect(stops).not.toContain("Skip to content");
    expect(stops).toContain("All friends");

    // Closed again, it is the stop before the drawer button.
    await ui.page.keyboard.press("Escape");
    expect(await ui.page.evaluate(() => document.activeElement?.id)).toBe("drawer-button");
    await ui.page.keyboard.press("Shift+Tab");
    expect(await ui.page.evaluate(() => document.activeElement?.textContent)).toBe(
      "Skip to content",
    );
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
