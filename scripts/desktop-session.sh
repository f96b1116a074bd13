#!/usr/bin/env bash
# Runs a command inside a private desktop: its own D-Bus session (run us under dbus-run-session),
# an Xvfb screen, trayer as the tray and an unlocked gnome-keyring as the Secret Service.
# Nothing of the user's own desktop or keyring is touched.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

session_dir="$(mktemp -d /tmp/quib-desktop.XXXXXX)"
chmod 700 "$session_dir"
export XDG_RUNTIME_DIR="$session_dir/runtime" XDG_DATA_HOME="$session_dir/data" \
  XDG_CONFIG_HOME="$session_dir/config" XDG_CACHE_HOME="$session_dir/cache"
mkdir -p -m 700 "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$session_dir"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number once it listens: two test runs at once
# that looked for a free number on their own could both take the same one.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$session_dir/display" >"$session_dir/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do [ -s "$session_dir/display" ] && break; sleep 0.05; done
[ -s "$session_dir/display" ] || fail "Xvfb did not start (see $session_dir/xvfb.log)."
export DISPLAY=":$(tr -d '[:space:]' <"$session_dir/display")"
xdpyinfo >/dev/null 2>&1 || fail "Xvfb did not start (see $session_dir/xvfb.log)."

trayer --edge top --align right --widthtype pixel --width 200 --heighttype pixel --height 32 \
  --transparent false >"$session_dir/trayer.log" 2>&1 &
pids+=($!)

eval "$(printf 'quib-test-keyring' | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL
[ -n "${GNOME_KEYRING_PID:-}" ] && pids+=("$GNOME_KEYRING_PID")

"$@"
