#!/usr/bin/env bash
# Where the start-up's CPU time goes: one warm run under perf, summed by library.
set -euo pipefail
. "$BENCH_ROOT/bench/lib.sh"
out=$BENCH_OUT
if perf_works; then
  perf record -q -e cpu-clock -F 1999 -o "$out/perf-startup.data" -- \
    "$BENCH_ROOT/bench/startup_run.sh" "$out/startup-profile.txt" >/dev/null 2>&1 || true
  perf report -i "$out/perf-startup.data" --stdio --sort dso -F sample,dso 2>/dev/null >"$out/profile-startup.report" || true
  echo "  CPU time of that start-up by library (one warm run under perf record -e cpu-clock, ms):"
  awk -v period="$PERF_PERIOD_MS" -f "$BENCH_ROOT/bench/by_library.awk" "$out/profile-startup.report" | sort -k1,1
fi
echo
