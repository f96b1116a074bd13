#!/usr/bin/env bash
# Signs a release of the desktop program with minisign and writes the manifest the update endpoint
# serves as files/latest.json. The trusted comment names the version, which the program requires.
#
#   scripts/sign-release.sh SECRET_KEY PROGRAM VERSION DOWNLOAD_URL PLATFORM OUTPUT_FOLDER
#
# PLATFORM is the manifest's platform key ("linux-x86_64", "windows-x86_64-nsis"); DOWNLOAD_URL is
# the https address PROGRAM will be served from. The folder receives latest.json and PROGRAM's
# signature file.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

[ $# -eq 6 ] || fail "usage: scripts/sign-release.sh SECRET_KEY PROGRAM VERSION DOWNLOAD_URL PLATFORM OUTPUT_FOLDER"
key="$1" program="$2" version="$3" url="$4" platform="$5" out="$6"
[[ "$version" =~ ^v?[0-9]+\.[0-9]+\.[0-9]+([-+][0-9A-Za-z.+-]+)?$ ]] || fail "$version is no semantic version."
[[ "$url" == https://* ]] || fail "the download address must be an https address."
[ -f "$program" ] || fail "$program is not a file."

mkdir -p "$out"
signature="$out/$(basename "$program").minisig"
trusted="$(printf 'timestamp:%s\tfile:%s\tversion:%s' "$(date +%s)" "$(basename "$program")" "$version")"
minisign -S -s "$key" -m "$program" -x "$signature" -t "$trusted" >/dev/null

# The values go to JSON through node's encoder, never pasted into the text.
VERSION="$version" URL="$url" PLATFORM="$platform" SIGNATURE="$(base64 -w0 "$signature")" node -e '
  const { VERSION, URL, PLATFORM, SIGNATURE } = process.env;
  const manifest = {
    version: VERSION,
    pub_date: new Date().toISOString(),
    platforms: { [PLATFORM]: { url: URL, signature: SIGNATURE } },
  };
  process.stdout.write(JSON.stringify(manifest, null, 2) + "\n");
' >"$out/latest.json"
step "signed $program as $version; the manifest is $out/latest.json"
