// RNNoise's WebAssembly module as the UI build makes it (built here first when missing or stale),
// for tests that run the resamplers' real loop.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { instantiateRnnoise, type RnnoiseExports } from "../voice/rnnoiseModule";

export function loadRnnoise(): RnnoiseExports {
  const build = fileURLToPath(new URL("../rnnoise/build.sh", import.meta.url));
  execFileSync("bash", [build, "wasm"], { stdio: "inherit" });
  const wasm = fileURLToPath(new URL("../../build/rnnoise/rnnoise.wasm", import.meta.url));
  return instantiateRnnoise(readFileSync(wasm));
}
