#!/usr/bin/env bash
# Page reads (newest, before, after) in a room of 1,000,000 messages and GET /api/unread for a
# user in 100 channels of 20 text rooms, over one keep-alive connection. The accounts, channels
# and rooms are made through the API; the messages go straight into the stopped service's
# database in one transaction.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/service.sh"
chat_load="$(built "${QUIB_CHAT_LOAD:-$top/build/server/quib-chat-load}")"
limits=register-address=100000/60,message-send=100000000/1

start_service "$work/data" "$limits"
"$chat_load" prepare-reads --origin "$origin" >"$work/ids"
stop_service
"$chat_load" seed-reads --database "$work/data/quib.db" --ids "$work/ids" \
  --messages "${QUIB_BENCH_LOG_MESSAGES:-1000000}" >>"$work/ids"
start_service "$work/data" "$limits"
"$chat_load" reads --origin "$origin" --ids "$work/ids" --reads "${QUIB_BENCH_READS:-2000}"
