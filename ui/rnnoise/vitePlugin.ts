// Builds RNNoise to WebAssembly as part of the UI build: "virtual:rnnoise.wasm" is the module's
// URL (a content-hashed file under /assets/), and the sources' licence becomes
// /licenses/rnnoise.txt.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import type { Plugin } from "vite";

const here = fileURLToPath(new URL(".", import.meta.url));
const wasmFile = fileURLToPath(new URL("../../build/rnnoise/rnnoise.wasm", import.meta.url));
const licenceFile = fileURLToPath(
  new URL("../../build/third-party/rnnoise/COPYING", import.meta.url),
);
const virtualId = "virtual:rnnoise.wasm";

const resolvedId = "\0" + virtualId;

// The module is emitted with every build, whether or not a chunk imports it yet.
export function rnnoisePlugin(): Plugin {
  let wasmReference = "";
  return {
    name: "quib-rnnoise",
    apply: "build",
    buildStart() {
      execFileSync("bash", [`${here}build.sh`, "wasm"], { stdio: "inherit" });
      wasmReference = this.emitFile({
        type: "asset",
        name: "rnnoise.wasm",
        source: readFileSync(wasmFile),
      });
    },
    resolveId(id) {
      return id === virtualId ? resolvedId : null;
    },
    load(id) {
      return id === resolvedId
        ? `export default import.meta.ROLLUP_FILE_URL_${wasmReference};`
        : null;
    },
    generateBundle() {
      this.emitFile({
        type: "asset",
        fileName: "licenses/rnnoise.txt",
        source: readFileSync(licenceFile),
      });
    },
  };
}
