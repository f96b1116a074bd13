#!/usr/bin/env bash
# Starts the local service and the LiveKit media server beside it, and opens the desktop app;
# both stop when the app ends.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$top"

data_dir="${XDG_DATA_HOME:-$HOME/.local/share}/app.quib.desktop/service"
mkdir -p "$data_dir"
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT

livekit="$build_dir/third-party/livekit/livekit-server"
voice_flags=()
if [ -x "$livekit" ]; then
  # A development key pair, made once and kept beside the service's data (owner only).
  keys_file="$data_dir/livekit-keys"
  if [ ! -s "$keys_file" ]; then
    (umask 077 && printf 'dev%s: %s\n' "$(head -c 6 /dev/urandom | od -An -tx1 | tr -d ' \n')" \
      "$(head -c 32 /dev/urandom | base64 | tr -d '=\n' | tr '+/' '-_')" >"$keys_file")
  fi
  livekit_key="$(cut -d: -f1 "$keys_file")"
  livekit_secret="$(cut -d: -f2- "$keys_file" | tr -d ' ')"
  step "media server: starting LiveKit on ws://127.0.0.1:7880"
  LIVEKIT_KEYS="$livekit_key: $livekit_secret" "$livekit" --config config/livekit.yaml \
    --webhook.api_key "$livekit_key" >>"$data_dir/livekit.log" 2>&1 &
  pids+=($!)
  voice_flags=(--livekit-url ws://127.0.0.1:7880 --livekit-key "$livekit_key")
  export QUIB_LIVEKIT_SECRET="$livekit_secret"
else
  step "media server: $livekit is missing (./quib setup builds it); calls are unavailable"
fi

if [ -x "$build_dir/server/quib-server" ]; then
  step "service: starting on http://127.0.0.1:8787 (data in $data_dir)"
  "$build_dir/server/quib-server" --listen 127.0.0.1:8787 --data "$data_dir" \
    --public-origin http://127.0.0.1:8787 --ui "$ui_build_dir" "${voice_flags[@]}" \
    >>"$data_dir/server.log" 2>&1 &
  pids+=($!)
fi
unset QUIB_LIVEKIT_SECRET

[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
step "app: opening Quib"
"$build_dir/host/quib" "$@"
