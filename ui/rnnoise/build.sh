#!/usr/bin/env bash
# Builds RNNoise from the sources that setup fetched (build/third-party/rnnoise).
#   build.sh wasm   → build/rnnoise/rnnoise.wasm: no imports; exports memory, _initialize, malloc,
#                     rnnoise_create, rnnoise_process_frame, rnnoise_get_frame_size and the
#                     resampler's loop resample, nothing else
#   build.sh native → build/rnnoise/frames: the same sources for this machine (tests, benchmark)
# The module takes the network's layers from rnn_simd.c, rnn.c with its matrix products in
# WebAssembly SIMD and the same results; the native build compiles rnn.c.
# Compiling and linking are separate steps with the optimisation level given here, so the
# link never runs an optimiser that happens to be installed (clang would run wasm-opt).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(cd "$here/../.." && pwd)"
src="$top/build/third-party/rnnoise"
out="$top/build/rnnoise"
target="${1:-wasm}"

fail() {
  printf 'rnnoise: %s\n' "$*" >&2
  exit 1
}

[ -f "$src/src/denoise.c" ] || fail "the RNNoise sources are missing; run ./quib setup."
(cd "$src" && sha256sum --quiet --strict -c "$here/sources.sha256" >/dev/null 2>&1) ||
  fail "the RNNoise sources do not match ui/rnnoise/sources.sha256; run ./quib setup."

sources=(denoise.c kiss_fft.c pitch.c celt_lpc.c rnn.c rnn_data.c)
wasm_sources=("$src/src/denoise.c" "$src/src/kiss_fft.c" "$src/src/pitch.c" "$src/src/celt_lpc.c"
  "$here/rnn_simd.c" "$src/src/rnn_data.c" "$here/frame_size.c" "$here/resample.c")
exports=(malloc rnnoise_create rnnoise_process_frame rnnoise_get_frame_size resample)
common_flags=(-O2 -DNDEBUG -DCOMPILE_OPUS -ffp-contract=off -w -I"$src/include")
# What the native build gets from x86-64 at the same -O2, for WebAssembly: 128-bit SIMD (gcc
# vectorises at -O2 with SSE2; the resampler's loop is written with SIMD intrinsics), memory
# copies and fills as instructions, and float-to-int conversions without trap checks.
wasm_features=(-msimd128 -mbulk-memory -mnontrapping-fptoint)

# Rebuilds only when an input is newer than the output.
stale() {
  local output="$1"
  shift
  [ -f "$output" ] || return 0
  local input
  for input in "$@"; do [ "$input" -nt "$output" ] && return 0; done
  return 1
}

inputs=("${sources[@]/#/$src/src/}" "$here/rnn_simd.c" "$here/frame_size.c" "$here/resample.c"
  "$here/build.sh" "$here/sources.sha256")

case "$target" in
  wasm)
    wasm="$out/rnnoise.wasm"
    stale "$wasm" "${inputs[@]}" || exit 0
    objects="$out/wasm-objects"
    mkdir -p "$objects"
    cc=(clang-14 --target=wasm32-wasi)
    rm -f "$objects"/*.o
    for file in "${wasm_sources[@]}"; do
      "${cc[@]}" "${common_flags[@]}" "${wasm_features[@]}" -I"$src/src" -c "$file" -o "$objects/$(basename "$file" .c).o"
    done
    export_flags=()
    for name in "${exports[@]}"; do export_flags+=("-Wl,--export=$name"); done
    "${cc[@]}" "${wasm_features[@]}" -mexec-model=reactor -fuse-ld=lld -Wl,--gc-sections -Wl,--strip-all "${export_flags[@]}" \
      "$objects"/*.o -o "$wasm.new"
    node "$here/check-module.mjs" "$wasm.new" memory _initialize "${exports[@]}" || {
      rm -f "$wasm.new"
      exit 1
    }
    mv "$wasm.new" "$wasm"
    ;;
  native)
    frames="$out/frames"
    stale "$frames" "${inputs[@]}" "$here/frames.c" || exit 0
    mkdir -p "$out"
    cc -std=gnu11 "${common_flags[@]}" "${sources[@]/#/$src/src/}" "$here/frames.c" -lm -o "$frames"
    ;;
  *) fail "unknown target '$target' (wasm, native)" ;;
esac
