#!/usr/bin/env bash
# Runs every benchmark under bench/; each prints its own figures.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$top"
for bench in bench/*.sh; do
  [ -e "$bench" ] || continue
  step "bench: $(basename "$bench" .sh)"
  dbus-run-session -- scripts/desktop-session.sh bash "$bench" 2> >(grep -v 'Failed to set fd limit' >&2)
done
