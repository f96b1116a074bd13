// Fails unless the module imports nothing and exports exactly the names given.
// node check-module.mjs FILE NAME...
import { readFileSync } from "node:fs";

const [file, ...wanted] = process.argv.slice(2);
const module = new WebAssembly.Module(readFileSync(file));
const imports = WebAssembly.Module.imports(module).map((entry) => `${entry.module}.${entry.name}`);
const exports = WebAssembly.Module.exports(module).map((entry) => entry.name);
const missing = wanted.filter((name) => !exports.includes(name));
const extra = exports.filter((name) => !wanted.includes(name));
const faults = [
  imports.length > 0 && `imports ${imports.join(", ")}`,
  missing.length > 0 && `lacks the exports ${missing.join(", ")}`,
  extra.length > 0 && `has further exports ${extra.join(", ")}`,
].filter(Boolean);
if (faults.length > 0) {
  console.error(`rnnoise: ${file} ${faults.join("; ")}`);
  process.exit(1);
}
