#!/usr/bin/env bash
# Avatar decodes: time and peak memory per kind of picture (ratios to an ordinary 800 × 800
# JPEG), and the p99 of reads while 40 accounts upload 39-megapixel PNGs, to idle reads.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/service.sh"
load="$(built "${QUIB_AVATAR_LOAD:-$top/build/server/quib-avatar-load}")"

start_service "$work/data" avatar-upload=100000/3600,register-address=100000/60

"$load" --origin "$origin" --uploaders "${QUIB_BENCH_UPLOADERS:-40}"
