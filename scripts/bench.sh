#!/usr/bin/env bash
# Runs every benchmark under bench/; each prints its own figures.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$top"
for bench in bench/*.sh; do
  [ -e "$bench" ] || continue
  step "bench: $(basename "$bench" .sh)"
  dbus-run-session --dbus-daemon="$top/scripts/quiet-dbus-daemon.sh" -- scripts/desktop-session.sh bash "$bench"
done
