import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const kit = dirname(fileURLToPath(import.meta.url));

function sources(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return sources(path);
    return /\.(tsx?|css)$/.test(entry.name) ? [path] : [];
  });
}

// Every relative import of every kit file, as a path from the kit's folder.
function relativeImports(): { file: string; target: string }[] {
  return sources(kit).flatMap((file) => {
    const text = readFileSync(file, "utf8");
    return Array.from(text.matchAll(/(?:from|import)\s+"(\.[^"]*)"/g), (match) => ({
      file: relative(kit, file),
      target: relative(kit, resolve(dirname(file), match[1]!)),
    }));
  });
}

describe("the kit", () => {
  it("imports nothing of the app around it: texts and rules come in as props", () => {
    const imports = relativeImports();
    expect(imports.length).toBeGreaterThan(0);
    expect(imports.filter(({ target }) => target.startsWith(".."))).toEqual([]);
  });
});
