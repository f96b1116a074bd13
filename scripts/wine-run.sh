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
# One Wine server for a run of tests, rather than one started and stopped for each.
wineserver --persistent=15 >/dev/null 2>&1 || true
exec wine "$@"
