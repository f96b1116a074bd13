# Sourced by the service benches: the built service on a free loopback port, and $work, a
# scratch folder removed (with the service stopped) when the bench ends.
#   built PATH                       PATH when it is a built program, else the bench stops
#   start_service DATA RATE_LIMITS   starts it on folder DATA; sets $origin and $service_pid
#   stop_service                     stops it (SIGTERM) and waits until it has gone
#   at_exit COMMAND                  runs COMMAND too when the bench ends, before the rest
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

built() {
  [ -x "$1" ] || {
    echo "bench: $1 is missing; build the service first (scripts/build.sh)" >&2
    exit 1
  }
  printf '%s' "$1"
}
server="$(built "${QUIB_SERVER:-$top/build/server/quib-server}")"
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
# Figures from a busy machine read differently; say how busy it was.
echo "($(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start)"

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

work="$(mktemp -d /tmp/quib-bench.XXXXXX)"
exit_commands=()
at_exit() { exit_commands+=("$1"); }
finish() {
  local command
  for command in "${exit_commands[@]}"; do eval "$command"; done
  stop_service
  rm -rf "$work"
}
trap finish EXIT
