#!/usr/bin/env bash
# Fetches the classic RNNoise C sources (BSD-3) that Debian ships inside its obs-studio source
# package, into build/third-party/rnnoise, and checks them against ui/rnnoise/sources.sha256.
# apt runs under a private configuration (own source list, state and cache), so the system's
# apt lists and settings stay as they were.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
cd "$top"

sums="$top/ui/rnnoise/sources.sha256"
third_party="$build_dir/third-party"
dest="$third_party/rnnoise"
package=obs-studio
folder=plugins/obs-filters/rnnoise

sources_ok() { [ -d "$dest" ] && (cd "$dest" && sha256sum --quiet --strict -c "$sums" >/dev/null 2>&1); }

if sources_ok; then
  step "RNNoise sources: present"
  exit 0
fi

command -v apt-get >/dev/null 2>&1 || fail "fetching the RNNoise sources needs apt-get."
command -v dpkg-source >/dev/null 2>&1 || fail "fetching the RNNoise sources needs dpkg-dev."

apt_dir="$third_party/apt"
rm -rf "$apt_dir"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/preferences.d" "$apt_dir/state/lists/partial" \
  "$apt_dir/cache/archives/partial" "$apt_dir/download"

# Source entries mirror the machine's own binary entries: every enabled "deb" line or stanza
# becomes the matching "deb-src" one. Nothing else is named here.
derive_one_line() {
  sed -n -e 's/^[[:space:]]*deb[[:space:]]\+/deb-src /p' "$@" 2>/dev/null || true
}
derive_deb822() {
  awk '
    function flush() {
      if (n > 0 && types ~ /(^|[[:space:]])deb([[:space:]]|$)/ && enabled !~ /^[[:space:]]*no[[:space:]]*$/) {
        print "Types: deb-src"
        for (i = 1; i <= n; i++) print lines[i]
        print ""
      }
      n = 0; types = ""; enabled = ""
    }
    /^[[:space:]]*#/ { next }
    /^[[:space:]]*$/ { flush(); next }
    /^Types:/ { types = substr($0, 7); next }
    /^Enabled:/ { enabled = substr($0, 9); next }
    { lines[++n] = $0 }
    END { flush() }
  ' "$@"
}

one_line_files=()
[ -f /etc/apt/sources.list ] && one_line_files+=(/etc/apt/sources.list)
for f in /etc/apt/sources.list.d/*.list; do [ -f "$f" ] && one_line_files+=("$f"); done
deb822_files=()
for f in /etc/apt/sources.list.d/*.sources; do [ -f "$f" ] && deb822_files+=("$f"); done

: >"$apt_dir/sources.list"
[ "${#one_line_files[@]}" -eq 0 ] || derive_one_line "${one_line_files[@]}" >"$apt_dir/sources.list"
[ "${#deb822_files[@]}" -eq 0 ] || derive_deb822 "${deb822_files[@]}" >"$apt_dir/sources.list.d/derived.sources"
if [ ! -s "$apt_dir/sources.list" ] && [ ! -s "$apt_dir/sources.list.d/derived.sources" ]; then
  fail "no apt sources found on this machine to derive deb-src entries from."
fi

cat >"$apt_dir/apt.conf" <<EOF
Dir::Etc::sourcelist "$apt_dir/sources.list";
Dir::Etc::sourceparts "$apt_dir/sources.list.d";
Dir::Etc::preferencesparts "$apt_dir/preferences.d";
Dir::State "$apt_dir/state";
Dir::State::status "/var/lib/dpkg/status";
Dir::Cache "$apt_dir/cache";
APT::Sandbox::User "$(id -un)";
EOF
export APT_CONFIG="$apt_dir/apt.conf"

step "RNNoise sources: fetching Debian's $package source package"
# A repository without source indexes makes update complain; what matters is whether the
# package can be fetched afterwards.
apt-get update -q >"$apt_dir/update.log" 2>&1 || true
if ! (cd "$apt_dir/download" && apt-get source -q --download-only "$package" >"$apt_dir/source.log" 2>&1); then
  cat "$apt_dir/update.log" "$apt_dir/source.log" >&2
  fail "apt-get source $package failed; check the machine's apt sources and network."
fi

origs=("$apt_dir/download/${package}"_*.orig.tar.*)
orig="${origs[0]}"
[ -f "$orig" ] || fail "the $package source package has no original tarball."
rm -rf "$dest.new"
mkdir -p "$dest.new"
tar -xf "$orig" -C "$dest.new" --strip-components=4 --wildcards "*/$folder" ||
  fail "the $package source package has no $folder."
if ! (cd "$dest.new" && sha256sum --quiet --strict -c "$sums" >&2); then
  fail "the RNNoise sources in $package do not match ui/rnnoise/sources.sha256."
fi
rm -rf "$dest"
mv "$dest.new" "$dest"
rm -rf "$apt_dir"
step "RNNoise sources: checked into build/third-party/rnnoise"
