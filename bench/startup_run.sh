#!/usr/bin/env bash
# One start-up of the player in build-bench/: runs it until its timing report holds the start-up
# total, then stops it; exit code 0 when the report is complete.
#   bench/startup_run.sh REPORT [VAR=value...]   (extra environment for the player)
set -uo pipefail
report=$1
shift
rm -f "$report"
env TANVELO_TIMING="$report" MESA_SHADER_CACHE_DIR="$BENCH_OUT/mesa-cache" "$@" \
  ./tanvelo --size 1280x720 --windowed >"$report.stderr" 2>&1 &
pid=$! waited=0
while ! grep -q '^startup_total' "$report" 2>/dev/null; do
  if ! kill -0 "$pid" 2>/dev/null || [ $waited -ge 1200 ]; then
    break
  fi
  sleep 0.05
  waited=$((waited + 1))
done
# SIGKILL: the audio library turns SIGTERM into a quit event that the player does not read.
kill -KILL "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
grep -q '^startup_total' "$report" 2>/dev/null
