#!/usr/bin/env bash
# The room message log's own cost in Chromium (scripting only): one live message into a full
# window, and one 50-message page.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$top"
npx vite-node bench/conversation.ts
