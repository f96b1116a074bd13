#!/usr/bin/env bash
# Join time of the call engine on a real LiveKit: joinCall to connected with audio published.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$top"
npx vite-node bench/voice-join.ts
