# Shared helpers for the scripts that ./quib calls.
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$top/build"
ui_build_dir="$build_dir/ui"

step() { printf '• %s\n' "$*"; }
fail() {
  printf 'quib: %s\n' "$*" >&2
  exit 1
}

# Runs a command as root: directly when we are root, else through sudo.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    fail "installing system packages needs root, and this user is not root and has no sudo. Run ./quib setup as root once."
  fi
}
