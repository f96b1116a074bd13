#!/usr/bin/env bash
# Join time of a voice room call on a real LiveKit beside the service: credential request to
# connected with audio published.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$top"
npx vite-node bench/voice-join.ts
