# Sourced by the service benches: the built service on a free loopback port.
#   start_service DATA RATE_LIMITS   starts it on folder DATA; sets $origin and $service_pid
#   stop_service                     stops it (SIGTERM) and waits until it has gone
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
server="${QUIB_SERVER:-$top/build/server/quib-server}"
[ -x "$server" ] || { echo "bench: build the service first (scripts/build.sh)" >&2; exit 1; }
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

service_pid=""
start_service() {
  local data="$1" limits="$2" port
  port="$(free_port)"
  origin="http://127.0.0.1:$port"
  mkdir -p "$data"
  "$server" --listen "127.0.0.1:$port" --data "$data" --public-origin "$origin" \
    --allowed-origins quib://app --rate-limit "$limits" >>"$data/server.log" 2>&1 &
  service_pid=$!
  for _ in $(seq 200); do
    curl -fs "$origin/api/features" >/dev/null 2>&1 && return 0
    kill -0 "$service_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "bench: the service did not start; its log:" >&2
  cat "$data/server.log" >&2
  exit 1
}

stop_service() {
  [ -n "$service_pid" ] || return 0
  kill "$service_pid" 2>/dev/null || true
  wait "$service_pid" 2>/dev/null || true
  service_pid=""
}
