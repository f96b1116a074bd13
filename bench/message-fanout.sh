#!/usr/bin/env bash
# One message to the 1,000 member sockets of one channel, and the same fan-out through an IRC
# server (ngircd, started here on its own config) to 1,000 clients: p50, p99, last socket.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/service.sh"
chat_load="$(built "${QUIB_CHAT_LOAD:-$top/build/server/quib-chat-load}")"
command -v ngircd >/dev/null || { echo "fan-out bench: ngircd is missing (./quib setup installs it)" >&2; exit 1; }

# No flood control, no limits on connections or channels, no lookups that would slow joining.
irc_port="$(free_port)"
cat >"$work/ngircd.conf" <<CONF
[Global]
Name = bench.quib.invalid
Info = fan-out comparison peer
Listen = 127.0.0.1
Ports = $irc_port
MotdPhrase = bench
[Limits]
MaxConnections = 0
MaxConnectionsIP = 0
MaxJoins = 0
MaxPenaltyTime = 0
PingTimeout = 600
PongTimeout = 600
[Options]
DNS = no
Ident = no
PAM = no
CONF
ngircd --nodaemon --config "$work/ngircd.conf" >"$work/ngircd.log" 2>&1 &
irc_pid=$!
at_exit 'kill "$irc_pid" 2>/dev/null || true; wait "$irc_pid" 2>/dev/null || true'
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$irc_port") 2>/dev/null && break
  sleep 0.05
done

# The accounts go straight into the database: registering a thousand through the API would
# spend a minute on password hashes, which this bench does not measure.
mkdir -p "$work/data"
"$chat_load" seed-accounts --database "$work/data/quib.db" --prefix fan_ \
  --count "${QUIB_BENCH_MEMBERS:-1000}" >"$work/accounts"
start_service "$work/data" message-send=100000000/1
"$chat_load" fanout --origin "$origin" --irc "127.0.0.1:$irc_port" --accounts "$work/accounts" \
  --messages "${QUIB_BENCH_MESSAGES:-50}"
