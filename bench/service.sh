#!/usr/bin/env bash
# The reference service on loopback: sign-in latency, read latency (p50, p99, max) idle and while
# 200 connections sign in (p99 within 2x of idle), for a read without and one with the database,
# and realtime fan-out to 1,000 sockets.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/service.sh"
load="$(built "${QUIB_LOAD:-$top/build/server/quib-load}")"

start_service "$work/data" sign-in-address=100000/60,register-address=100000/60,sign-in-success=100000000/60

"$load" --origin "$origin" --sockets "${QUIB_BENCH_SOCKETS:-1000}" --events "${QUIB_BENCH_EVENTS:-20}" --sign-ins 20 \
  --sign-in-load "${QUIB_BENCH_SIGN_IN_LOAD:-200}"
