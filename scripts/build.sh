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

# A CMake build: configured once, built every time; its logs go beside the build folder.
#   cmake_build WHAT SOURCE FOLDER [CONFIGURE ARGUMENTS...]
cmake_build() {
  local what="$1" source="$2" folder="$3"
  shift 3
  if [ ! -f "$folder/build.ninja" ]; then
    step "$what: configuring"
    cmake -S "$source" -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" \
      >"$folder.configure.log" 2>&1 || {
      cat "$folder.configure.log" >&2
      fail "cmake could not configure the $what build."
    }
  fi
  step "$what: building"
  cmake --build "$folder" >"$folder.build.log" 2>&1 || {
    tail -n 60 "$folder.build.log" >&2
    fail "the $what build failed."
  }
}

cmake_build native . "$build_dir" -DQUIB_TEST_HOOKS=ON -DQUIB_UI_DIR="$ui_build_dir"
# The Windows platform layer (no Qt) with mingw-w64; its tests run under Wine with the native ones.
cmake_build "Windows layer (mingw-w64)" host/mingw "$build_dir/windows" \
  -DCMAKE_TOOLCHAIN_FILE="$top/host/mingw/toolchain.cmake"
