// The kit's visual rules in a real engine: sizes, radii, the focus ring, reduced motion, menu and
// dialog geometry, the theme tokens, and no serious accessibility fault in either theme.
import { mkdtempSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { build } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { artifactPath, launchChromium } from "../lib/chromium";
import { startStaticServer, type StaticServer } from "../lib/staticServer";

const galleryRoot = fileURLToPath(new URL("../../ui/kit/gallery", import.meta.url));
const axeSource = readFileSync(
  createRequire(import.meta.url).resolve("axe-core/axe.min.js"),
  "utf8",
);

let server: StaticServer;
let browser: Browser;
let context: BrowserContext;

beforeAll(async () => {
  const outDir = mkdtempSync(join(tmpdir(), "quib-kit-gallery-"));
  await build({
    configFile: false,
    root: galleryRoot,
    logLevel: "warn",
    esbuild: { jsx: "automatic" },
    build: {
      outDir,
      emptyOutDir: true,
      target: "es2022",
      assetsInlineLimit: 0,
      chunkSizeWarningLimit: 2000,
    },
  });
  server = await startStaticServer(outDir);
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

async function open(
  theme: "dark" | "light",
  options: { hash?: string; width?: number; height?: number; reducedMotion?: "reduce" } = {},
): Promise<Page> {
  await context?.close();
  context = await browser.newContext({
    viewport: { width: options.width ?? 1400, height: options.height ?? 1000 },
    reducedMotion: options.reducedMotion ?? "no-preference",
  });
  await context.addInitScript((saved) => localStorage.setItem("quib.theme", saved), theme);
  const page = await context.newPage();
  await page.goto(`${server.origin}/${options.hash ?? ""}`);
  await page.getByRole("heading", { level: 1 }).first().waitFor({ state: "attached" });
  await page.evaluate(() => document.fonts.ready.then(() => undefined));
  return page;
}

async function size(page: Page, name: string, role: "button" | "link" = "button") {
  const box = await page.getByRole(role, { name, exact: true }).boundingBox();
  return { width: Math.round(box!.width), height: Math.round(box!.height) };
}

async function style(page: Page, selector: string, property: string): Promise<string> {
  return page.$eval(
    selector,
    (element, name) => getComputedStyle(element).getPropertyValue(name),
    property,
  );
}

describe("kit gallery", () => {
  it.each(["dark", "light"] as const)(
    "has no serious accessibility fault in the %s theme",
    async (theme) => {
      for (const hash of ["", "#auth"]) {
        const page = await open(theme, { hash });
        await page.screenshot({
          path: artifactPath(`kit-gallery${hash ? "-auth" : ""}-${theme}.png`),
          fullPage: true,
        });
        await page.addScriptTag({ content: axeSource });
        const faults = await page.evaluate(async () => {
          const axe = (
            window as unknown as {
              axe: {
                run: (context: Document) => Promise<{
                  violations: { id: string; impact: string; nodes: { target: string[] }[] }[];
                }>;
              };
            }
          ).axe;
          const result = await axe.run(document);
          return result.violations
            .filter(
              (violation) => violation.impact === "serious" || violation.impact === "critical",
            )
            .map(
              (violation) =>
                `${violation.id}: ${violation.nodes.map((node) => node.target.join(" ")).join(", ")}`,
            );
        });
        expect(faults).toEqual([]);
      }
    },
  );

  it("applies the saved theme's tokens and keeps the voice colours in light", async () => {
    const dark = await open("dark");
    expect(await dark.evaluate(() => document.documentElement.dataset.theme)).toBe("dark");
    expect(await style(dark, "body", "background-color")).toBe("rgb(13, 16, 21)");
    const light = await open("light");
    expect(await style(light, "body", "background-color")).toBe("rgb(231, 234, 239)");
    expect(await style(light, "html", "color-scheme")).toBe("light");
    expect(await style(light, ".kit-keycap[data-pressed]", "background-color")).toBe(
      "rgb(255, 176, 46)",
    );
  });

  it("draws controls at their sizes and radii", async () => {
    const page = await open("dark");
    expect(await size(page, "Secondary")).toMatchObject({ height: 40 });
    expect(await size(page, "Small")).toMatchObject({ height: 36 });
    expect(await size(page, "Link button", "link")).toMatchObject({ height: 40 });
    expect(await size(page, "Normal icon button")).toEqual({ width: 40, height: 40 });
    expect(await size(page, "Compact icon button")).toEqual({ width: 36, height: 36 });
    expect(await size(page, "Tiny icon button")).toEqual({ width: 24, height: 24 });
    expect(await size(page, "Message Bob", "link")).toEqual({ width: 40, height: 40 });
    const input = await page.getByLabel("Username").boundingBox();
    expect(Math.round(input!.height)).toBe(40);
    const rows = await page.$$eval(".kit-row", (all) =>
      all.map((row) => Math.round(row.getBoundingClientRect().height)),
    );
    expect(rows).toEqual([32, 32, 32, 44]);
    expect(await style(page, ".kit-button", "border-radius")).toBe("8px");
    expect(await style(page, ".kit-row", "border-radius")).toBe("6px");
    expect(await style(page, ".kit-channel-tile", "border-radius")).toBe("12.32px");
    expect(await style(page, ".kit-avatar", "width")).toBe("32px");
  });

  it("tightens the sign-in page on windows at most 560 px high", async () => {
    const tall = await open("dark", { hash: "#auth", height: 900 });
    expect(await style(tall, ".kit-auth__card", "padding-top")).toBe("28px");
    expect(await style(tall, ".kit-auth__column", "max-width")).toBe("400px");
    const short = await open("dark", { hash: "#auth", height: 560 });
    expect(await style(short, ".kit-auth__card", "padding-top")).toBe("20px");
  });

  it("rings keyboard focus 2 px outside in the accent colour, and not a mouse click", async () => {
    const page = await open("dark");
    const button = page.getByRole("button", { name: "Secondary", exact: true });
    await button.click();
    expect(await button.evaluate((element) => getComputedStyle(element).outlineStyle)).toBe("none");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Shift+Tab");
    const ring = await button.evaluate((element) => {
      const css = getComputedStyle(element);
      return [css.outlineStyle, css.outlineWidth, css.outlineOffset, css.outlineColor];
    });
    expect(ring).toEqual(["solid", "2px", "2px", "rgb(108, 196, 255)"]);
  });

  it("moves the speaking bars in turn, and cuts motion when the system asks for less", async () => {
    const moving = await open("dark");
    const bars = await moving.$$eval(".kit-speaking-icon rect", (all) =>
      all.map((bar) => {
        const css = getComputedStyle(bar);
        return [css.animationName, css.animationDuration, css.animationDelay].join(" ");
      }),
    );
    expect(bars).toEqual([
      "kit-speaking-bar 0.9s 0s",
      "kit-speaking-bar 0.9s -0.3s",
      "kit-speaking-bar 0.9s -0.6s",
    ]);
    const still = await open("dark", { reducedMotion: "reduce" });
    expect(await style(still, ".kit-speaking-icon rect", "animation-name")).toBe("none");
    expect(parseFloat(await style(still, ".kit-button", "transition-duration"))).toBeLessThan(0.01);
  });

  it("opens menus at least 220 and 320 px wide, 12 px inside the window, 6 and 10 px from the trigger", async () => {
    const page = await open("dark", { width: 520 });
    const trigger = page.getByRole("button", { name: "Actions for news" });
    await trigger.click();
    const menu = await page.getByRole("menu", { name: "Room actions" }).boundingBox();
    const below = await trigger.boundingBox();
    expect(Math.round(menu!.width)).toBe(220);
    expect(Math.round(menu!.y - (below!.y + below!.height))).toBe(6);
    expect(Math.round(menu!.x)).toBeGreaterThanOrEqual(12);
    await page.keyboard.press("Escape");

    const settings = page.getByRole("button", { name: "Settings", exact: true });
    await settings.focus();
    await page.keyboard.press("ArrowUp");
    await expect(page.evaluate(() => document.activeElement?.textContent)).resolves.toBe(
      "Sign out",
    );
    const side = await page.getByRole("menu", { name: "Settings" }).boundingBox();
    const anchor = await settings.boundingBox();
    const rightEdge = 520 - (side!.x + side!.width);
    // Pushed back from the window's right edge when there is no room beside the trigger.
    expect(
      Math.round(side!.x) === Math.round(anchor!.x + anchor!.width + 10) ||
        Math.round(rightEdge) === 12,
    ).toBe(true);
    expect(Math.round(rightEdge)).toBeGreaterThanOrEqual(12);
    await page.keyboard.press("Escape");

    await page.getByRole("button", { name: "Wide menu" }).click();
    const wide = await page.getByRole("menu", { name: "Noise suppression" }).boundingBox();
    expect(Math.round(wide!.width)).toBeGreaterThanOrEqual(320);
  });

  it.each([
    [1000, 440],
    [400, 368],
  ])(
    "shows a dialog %i px window at %i px, focused inside, until the owner closes it",
    async (width, panel) => {
      const page = await open("dark", { width, height: 800 });
      await page.getByRole("button", { name: "Open dialog" }).click();
      const dialog = page.getByRole("dialog", { name: "Delete room" });
      const box = await page.locator(".kit-dialog__panel").boundingBox();
      expect(Math.round(box!.width)).toBe(panel);
      expect(await style(page, ".kit-dialog__panel", "border-radius")).toBe("16px");
      await expect(page.evaluate(() => document.activeElement?.getAttribute("type"))).resolves.toBe(
        "password",
      );
      await page.mouse.click(5, 5);
      await expect(dialog.count()).resolves.toBe(0);
      await expect(page.evaluate(() => document.activeElement?.textContent)).resolves.toBe(
        "Open dialog",
      );
      await page.keyboard.press("Enter");
      await dialog.waitFor();
      await page.keyboard.press("Escape");
      await expect(dialog.count()).resolves.toBe(0);
    },
  );
});
