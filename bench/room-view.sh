#!/usr/bin/env bash
# The conversation view's cost in Chromium (scripting and layout): one message appended to a
# mounted 200-message room view, and one 50-message page prepended.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$top"
npx vite-node bench/room-view.ts
