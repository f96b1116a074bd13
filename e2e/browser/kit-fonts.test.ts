import { readdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchChromium } from "../lib/chromium";
import { startStaticServer, type StaticServer } from "../lib/staticServer";

// The UI build's fonts: one file per subset, fetched only when the page shows a character of it.
const uiBuild = fileURLToPath(new URL("../../build/ui", import.meta.url));

const subsets = [
  "inter-latin",
  "inter-latin-ext",
  "inter-cyrillic",
  "inter-cyrillic-ext",
  "inter-greek",
  "inter-greek-ext",
  "inter-vietnamese",
  "space-grotesk-latin",
  "space-grotesk-latin-ext",
  "space-grotesk-vietnamese",
  "jetbrains-mono-latin",
  "jetbrains-mono-latin-ext",
  "jetbrains-mono-cyrillic",
  "jetbrains-mono-greek",
  "jetbrains-mono-vietnamese",
];

function subsetOf(file: string): string {
  return file.replace(/^.*\//, "").replace(/-wght-normal-[^.]+\.woff2$/, "");
}

let server: StaticServer;
let browser: Browser;
let page: Page;

function fetchedSubsets(): string[] {
  return server.requests
    .filter((path) => path.endsWith(".woff2"))
    .map(subsetOf)
    .sort();
}

async function show(text: string, font: string) {
  await page.evaluate(
    ([text, font]) => {
      const line = document.createElement("p");
      line.style.fontFamily = `var(${font})`;
      line.textContent = text;
      document.body.append(line);
      return document.fonts.ready.then(() => undefined);
    },
    [text, font] as const,
  );
}

beforeAll(async () => {
  server = await startStaticServer(uiBuild);
  browser = await launchChromium();
  page = await browser.newPage();
  await page.goto(server.origin);
  await page.getByRole("heading", { level: 1 }).waitFor();
  await page.evaluate(() => document.fonts.ready.then(() => undefined));
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

describe("fonts", () => {
  it("are built as fifteen subset files", () => {
    const files = readdirSync(`${uiBuild}/assets`).filter((file) => file.endsWith(".woff2"));
    expect(files.map(subsetOf).sort()).toEqual([...subsets].sort());
  });

  it("load only the Latin files for a screen in English, and draw with them", async () => {
    const fetched = fetchedSubsets();
    expect(fetched).toContain("inter-latin");
    expect(fetched.filter((subset) => !subset.endsWith("-latin"))).toEqual([]);
    const drawn = await page.evaluate(() => ({
      body: getComputedStyle(document.body).fontFamily,
      ready: document.fonts.check('14px "Inter Variable"'),
    }));
    expect(drawn.body.startsWith('"Inter Variable"')).toBe(true);
    expect(drawn.ready).toBe(true);
  });

  it("fetch another subset only when its characters show", async () => {
    const before = fetchedSubsets();
    await show("Привет, мир", "--font-ui");
    await show("Ключ 42", "--font-mono");
    await show("Tiếng Việt", "--font-display");
    // Greek in the display font: Space Grotesk has no Greek, so the fallback draws it.
    await show("Καλημέρα", "--font-display");
    const added = fetchedSubsets().filter((subset) => !before.includes(subset));
    expect(added.filter((subset) => !subset.endsWith("-latin"))).toEqual([
      "inter-cyrillic",
      "jetbrains-mono-cyrillic",
      "space-grotesk-vietnamese",
    ]);
  });
});
