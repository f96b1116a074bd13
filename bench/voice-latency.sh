#!/usr/bin/env bash
# Talk latency of the call engine on a real LiveKit: A's talking gate opens to B's received level rising.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$top"
npx vite-node bench/voice-latency.ts
