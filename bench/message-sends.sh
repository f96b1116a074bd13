#!/usr/bin/env bash
# Sustained sends: messages per second one service process accepts from 50 senders into one
# room whose 50 members each hold a socket; every delivery is checked to have arrived once.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/service.sh"
chat_load="$(built "${QUIB_CHAT_LOAD:-$top/build/server/quib-chat-load}")"

start_service "$work/data" register-address=100000/60,message-send=100000000/1
"$chat_load" sends --origin "$origin" --senders "${QUIB_BENCH_SENDERS:-50}" \
  --seconds "${QUIB_BENCH_SECONDS:-20}"
