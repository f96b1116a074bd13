#!/usr/bin/env bash
# The reference service on loopback: sign-in latency, read latency while 200 connections sign in
# (p99 within 2x of idle), and realtime fan-out to 1,000 sockets.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
server="${QUIB_SERVER:-$top/build/server/quib-server}"
load="${QUIB_LOAD:-$top/build/server/quib-load}"
[ -x "$server" ] && [ -x "$load" ] || { echo "service bench: build the service first (scripts/build.sh)" >&2; exit 1; }

data="$(mktemp -d /tmp/quib-bench.XXXXXX)"
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
origin="http://127.0.0.1:$port"
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
"$server" --listen "127.0.0.1:$port" --data "$data" --public-origin "$origin" --allowed-origins quib://app \
  --rate-limit sign-in-address=100000/60,register-address=100000/60,sign-in-success=100000000/60 \
  >"$data/server.log" 2>&1 &
pid=$!
cleanup() { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$data"; }
trap cleanup EXIT
for _ in $(seq 200); do curl -fs "$origin/api/features" >/dev/null 2>&1 && break; sleep 0.05; done

"$load" --origin "$origin" --sockets "${QUIB_BENCH_SOCKETS:-1000}" --events "${QUIB_BENCH_EVENTS:-20}" --sign-ins 20 \
  --sign-in-load "${QUIB_BENCH_SIGN_IN_LOAD:-200}"
