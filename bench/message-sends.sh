#!/usr/bin/env bash
# Sustained sends: messages per second one service process accepts from 50 senders into one
# room whose 50 members each hold a socket; every delivery is checked to have arrived once.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/service.sh"
chat_load="${QUIB_CHAT_LOAD:-$top/build/server/quib-chat-load}"
[ -x "$chat_load" ] || { echo "send bench: build the service first (scripts/build.sh)" >&2; exit 1; }

work="$(mktemp -d /tmp/quib-bench.XXXXXX)"
cleanup() { stop_service; rm -rf "$work"; }
trap cleanup EXIT

start_service "$work/data" register-address=100000/60,message-send=100000000/1
"$chat_load" sends --origin "$origin" --senders "${QUIB_BENCH_SENDERS:-50}" \
  --seconds "${QUIB_BENCH_SECONDS:-20}"
