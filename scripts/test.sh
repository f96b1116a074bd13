#!/usr/bin/env bash
# Runs every test suite inside a private desktop session and ends with "N passed, N failed".
# ./quib test [suite...]   suites: lint native ui browser desktop (default: all)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$top"

results="$build_dir/test-results"
rm -rf "$results"
mkdir -p "$results"
export QUIB_TEST_RESULTS="$results"
exec dbus-run-session --dbus-daemon="$top/scripts/quiet-dbus-daemon.sh" -- scripts/desktop-session.sh scripts/run-suites.sh "$@"
