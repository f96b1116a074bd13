#!/usr/bin/env bash
# Builds the LiveKit media server with the machine's Go into build/third-party/livekit/
# (binary livekit-server). Skipped when that binary is already the wanted version.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
cd "$top"

version=1.11.0
dest="$build_dir/third-party/livekit"
binary="$dest/livekit-server"

if [ -x "$binary" ] && "$binary" --version 2>/dev/null | grep -qw "$version"; then
  step "LiveKit server: $version present"
  exit 0
fi

# Go's own installer puts it in /usr/local/go, which a non-login shell may not have on its path.
if ! command -v go >/dev/null 2>&1 && [ -x /usr/local/go/bin/go ]; then
  PATH="/usr/local/go/bin:$PATH"
fi
command -v go >/dev/null 2>&1 ||
  fail "building the LiveKit server needs Go (1.22 or newer); install Go, or put a livekit-server $version at $binary."

step "LiveKit server: building $version with $(go version | awk '{print $3}')"
mkdir -p "$dest/bin"
GOBIN="$dest/bin" go install "github.com/livekit/livekit-server/cmd/server@v$version" ||
  fail "go install of the LiveKit server $version failed; see the output above."
mv "$dest/bin/server" "$binary"
rmdir "$dest/bin"
"$binary" --version | grep -qw "$version" || fail "the built LiveKit server does not report version $version."
step "LiveKit server: built into build/third-party/livekit"
