// Sums the JUnit files of every suite into the one closing line: "N passed, N failed".
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";

const folder = process.argv[2];
let passed = 0;
let failed = 0;
for (const file of readdirSync(folder).filter((name) => name.endsWith(".xml"))) {
  const xml = readFileSync(join(folder, file), "utf8");
  const cases = xml.match(/<testcase\b[^>]*?(\/>|>[\s\S]*?<\/testcase>)/g) ?? [];
  for (const testCase of cases) {
    if (/<skipped\b/.test(testCase) || /\bstatus="(notrun|disabled)"/.test(testCase)) continue;
    if (/<(failure|error)\b/.test(testCase)) failed += 1;
    else passed += 1;
  }
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
