#!/usr/bin/env bash
# Starts the local service (and, once voice lands, the media server) and opens the desktop app.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$top"

data_dir="${XDG_DATA_HOME:-$HOME/.local/share}/app.quib.desktop/service"
mkdir -p "$data_dir"
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT

if [ -x "$build_dir/server/quib-server" ]; then
  step "service: starting on http://127.0.0.1:8787 (data in $data_dir)"
  "$build_dir/server/quib-server" --listen 127.0.0.1:8787 --data "$data_dir" \
    --public-origin http://127.0.0.1:8787 --ui "$ui_build_dir" \
    >>"$data_dir/server.log" 2>&1 &
  pids+=($!)
fi

[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
step "app: opening Quib"
"$build_dir/host/quib" "$@"
