#!/usr/bin/env bash
# Builds the UI, then the native programs (the host embeds the UI build).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$top"

step "UI: building into build/ui"
npm run --silent build -w ui >"$build_dir.ui-build.log" 2>&1 || {
  cat "$build_dir.ui-build.log" >&2
  fail "the UI build failed."
}

if [ ! -f "$build_dir/build.ninja" ]; then
  step "native: configuring"
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIB_TEST_HOOKS=ON \
    -DQUIB_UI_DIR="$ui_build_dir" >"$build_dir.configure.log" 2>&1 || {
    cat "$build_dir.configure.log" >&2
    fail "cmake could not configure the native build."
  }
fi
step "native: building"
cmake --build "$build_dir" >"$build_dir.native-build.log" 2>&1 || {
  tail -n 60 "$build_dir.native-build.log" >&2
  fail "the native build failed."
}

# The Windows platform layer (no Qt) with mingw-w64; its tests run under Wine with the native ones.
windows_build_dir="$build_dir/windows"
if [ ! -f "$windows_build_dir/build.ninja" ]; then
  step "Windows layer: configuring mingw-w64"
  cmake -S host/mingw -B "$windows_build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$top/host/mingw/toolchain.cmake" >"$build_dir.windows-configure.log" 2>&1 || {
    cat "$build_dir.windows-configure.log" >&2
    fail "cmake could not configure the mingw-w64 build of the Windows layer."
  }
fi
step "Windows layer: building with mingw-w64"
cmake --build "$windows_build_dir" >"$build_dir.windows-build.log" 2>&1 || {
  tail -n 60 "$build_dir.windows-build.log" >&2
  fail "the mingw-w64 build of the Windows layer failed."
}
