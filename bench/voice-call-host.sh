#!/usr/bin/env bash
# CPU and memory of the desktop host during a two-person call on a real LiveKit, with its noise
# suppression "standard" and then "off"; the call must carry A's voice to B throughout.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$top"
npx vite-node bench/voice-call-host.ts
