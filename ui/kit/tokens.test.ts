import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const tokensCss = readFileSync(join(dirname(fileURLToPath(import.meta.url)), "tokens.css"), "utf8");

// A theme's colour tokens; light names only what differs from dark.
function themeTokens(theme: "dark" | "light"): Record<string, string> {
  const block = (selector: string) =>
    tokensCss.slice(tokensCss.indexOf(selector)).split("}", 1)[0]!;
  const read = (text: string) =>
    Object.fromEntries(
      Array.from(text.matchAll(/(--[\w-]+):\s*(#[0-9a-f]+);/gi), (m) => [m[1]!, m[2]!]),
    );
  const dark = read(block(':root[data-theme="dark"]'));
  return theme === "dark" ? dark : { ...dark, ...read(block(':root[data-theme="light"]')) };
}

type Rgba = [number, number, number, number];

function rgba(hex: string): Rgba {
  const digits = hex.slice(1);
  const full = digits.length <= 4 ? [...digits].map((digit) => digit + digit).join("") : digits;
  const channels = full.match(/../g)!.map((pair) => parseInt(pair, 16) / 255);
  return [channels[0]!, channels[1]!, channels[2]!, channels[3] ?? 1];
}

const over = (top: Rgba, below: Rgba): Rgba =>
  [...([0, 1, 2] as const).map((i) => top[i] * top[3] + below[i] * (1 - top[3])), 1] as Rgba;

function luminance([r, g, b]: Rgba): number {
  const linear = (c: number) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

function contrast(text: Rgba, background: Rgba): number {
  const [light, dark] = [luminance(text), luminance(background)].sort((a, b) => b - a);
  return (light! + 0.05) / (dark! + 0.05);
}

describe("colour contrast of text on its surfaces", () => {
  // Text, the surface it sits on, and the wash laid over that surface when hovered or focused.
  const pairs: Array<[string, string, string, string | null]> = [
    ["a menu's danger item", "--danger", "--surface-3", null],
    ["a menu's danger item, hovered or focused", "--danger", "--surface-3", "--hover"],
    ["a menu's item", "--text", "--surface-3", "--hover"],
    ["a menu's detail line", "--text-3", "--surface-3", null],
  ];
  it.each((["dark", "light"] as const).flatMap((theme) => pairs.map((pair) => [theme, ...pair])))(
    "%s: %s reaches 4.5:1",
    (theme, _, text, surface, wash) => {
      const tokens = themeTokens(theme as "dark" | "light");
      const base = rgba(tokens[surface!]!);
      const background = wash ? over(rgba(tokens[wash]!), base) : base;
      expect(contrast(rgba(tokens[text!]!), background)).toBeGreaterThanOrEqual(4.5);
    },
  );
});
