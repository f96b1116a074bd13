#!/usr/bin/env bash
# The suites themselves; scripts/test.sh runs this inside the test desktop.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$top"

results="$QUIB_TEST_RESULTS"
suites=("$@")
[ "${#suites[@]}" -gt 0 ] || suites=(lint native ui browser desktop)

run_suite() {
  local name="$1"
  shift
  step "tests: $name"
  "$@" || true
  [ -f "$results/$name.xml" ] || echo "<testsuites><testcase name=\"$name suite ran\"><failure message=\"the $name suite wrote no results\"/></testcase></testsuites>" >"$results/$name.xml"
}

for suite in "${suites[@]}"; do
  case "$suite" in
    lint) run_suite lint scripts/lint.sh --junit "$results/lint.xml" ;;
    native) run_suite native ctest --test-dir "$build_dir" --output-on-failure --timeout 120 --output-junit "$results/native.xml" ;;
    ui) run_suite ui npx vitest run --root ui --reporter=default --reporter=junit --outputFile.junit="$results/ui.xml" ;;
    browser | desktop)
      run_suite "$suite" npx vitest run --root e2e --project "$suite" --reporter=default --reporter=junit --outputFile.junit="$results/$suite.xml" ;;
    *) fail "unknown suite '$suite' (lint, native, ui, browser, desktop)" ;;
  esac
done

node scripts/summarize-tests.mjs "$results"
