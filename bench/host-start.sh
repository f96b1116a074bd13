#!/usr/bin/env bash
# Host start-up: exec → the page's load event, and the memory of the host with all its web engine
# processes after load; median of 5 runs, beside a bare Qt WebEngine window loading the same page.
# Run by ./quib bench inside the test desktop.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exec node "$top/bench/lib/host-start.mjs" "$@"
