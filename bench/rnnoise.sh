#!/usr/bin/env bash
# RNNoise worklet CPU time per render block in Chromium beside native RNNoise (both ratios to
# native, and the 48 kHz output checked against native), and PESQ of noisy and
# suppressed speech where the pesq package can be installed (into build/bench/venv).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$top"

venv="$top/build/bench/venv"
if [ ! -x "$venv/bin/python" ] || ! "$venv/bin/python" -c 'import pesq, numpy' 2>/dev/null; then
  rm -rf "$venv"
  mkdir -p "$(dirname "$venv")"
  if python3 -m venv "$venv" >/dev/null 2>&1 && "$venv/bin/pip" install -q pesq numpy >"$top/build/bench/pesq-install.log" 2>&1; then
    :
  else
    rm -rf "$venv"
  fi
fi
[ -x "$venv/bin/python" ] && export QUIB_PESQ_PYTHON="$venv/bin/python"

npx vite-node bench/rnnoise.ts
