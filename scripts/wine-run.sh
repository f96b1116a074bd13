#!/usr/bin/env bash
# Runs a Windows program under Wine in the given prefix, made on first use, without Wine's own
# chatter: wine-run.sh PREFIX PROGRAM [ARGUMENTS...]
set -euo pipefail
export WINEPREFIX="$1"
shift
export WINEDEBUG=-all
# No Mono or Gecko install prompts: console tests need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1
  wineserver --wait
fi
# One Wine server and its services for a run of tests, ending 15 s after the last test. They start
# away from the test's output: whoever runs the test waits until its output is closed, and Wine's
# services would hold it open until they end. Where a server runs already, the new one ends at once.
wineserver --persistent=15 </dev/null >/dev/null 2>&1 &
wine cmd /c exit </dev/null >/dev/null 2>&1
# Once in a while, on a loaded machine, Wine itself fails to start the program: it then ends
# with an error and without a byte of output (a test that runs always prints). Only that case is
# tried once more, and says so; a test's own failure is never repeated.
output=$(mktemp)
trap 'rm -f "$output"' EXIT
status=0
wine "$@" >"$output" 2>&1 || status=$?
if [ "$status" -ne 0 ] && [ ! -s "$output" ]; then
  echo "wine-run: Wine did not start $1 (exit $status); starting it once more" >&2
  status=0
  wine "$@" >"$output" 2>&1 || status=$?
fi
cat "$output"
exit "$status"
