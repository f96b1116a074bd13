#!/usr/bin/env bash
# Installs everything the project needs on a Debian 12 machine. Safe to run again: it only
# installs what is missing.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$top"

command -v apt-get >/dev/null 2>&1 || fail "this setup needs a Debian system with apt-get."

mapfile -t wanted < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' scripts/debian-packages.txt)
missing=()
for package in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$package")
done
if [ "${#missing[@]}" -eq 0 ]; then
  step "Debian packages: all ${#wanted[@]} present"
else
  step "Debian packages: installing ${#missing[@]} (${missing[*]})"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -q >/dev/null || fail "apt-get update failed; check the machine's apt sources and network."
  as_root apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null ||
    fail "apt-get could not install: ${missing[*]}"
  # The benchmarks start their own IRC server on a free port; the package's system daemon, which
  # Debian starts on install, would only listen on 6667 for nobody.
  if [[ " ${missing[*]} " == *" ngircd "* ]] && command -v systemctl >/dev/null 2>&1 &&
    systemctl is-enabled --quiet ngircd 2>/dev/null; then
    as_root systemctl disable --now ngircd >/dev/null 2>&1 || true
  fi
fi

command -v node >/dev/null 2>&1 || fail "Node.js is missing; install Node.js 20 or newer."
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  step "npm packages: installing"
  npm ci --no-audit --no-fund --loglevel=error >/dev/null || fail "npm ci failed; see the output of 'npm ci'."
else
  step "npm packages: up to date"
fi

for extra in scripts/setup.d/*.sh; do
  [ -e "$extra" ] || continue
  bash "$extra"
done
