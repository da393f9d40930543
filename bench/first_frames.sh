#!/usr/bin/env bash
# The first frame of every scene with Mesa's shader cache off, as a multiple of that scene's
# median frame: what a viewer sees as a stall at a scene change when the driver compiles
# programs or sets up render targets on first use. A capture of the whole production with
# the timing report (TANVELO_TIMING: its "first" and "frames" lines).
#   bench/first_frames.sh BUILD_DIR   (run under a display)
#   BENCH_FIRST_FPS=2 BENCH_FIRST_SIZE=1280x720
set -euo pipefail
build=$(cd "${1:?usage: bench/first_frames.sh BUILD_DIR}" && pwd)
fps=${BENCH_FIRST_FPS:-2}
size=${BENCH_FIRST_SIZE:-1280x720}
. "$(dirname "$0")/lib.sh"
enter_scratch first
before=$(cut -d' ' -f1-3 /proc/loadavg)
if ! env MESA_SHADER_CACHE_DISABLE=true TANVELO_TIMING="$out/report.txt" \
  "$build/tanvelo" --capture frames --fps "$fps" --size "$size" >/dev/null 2>"$out/stderr.txt"; then
  echo "FIRST FRAMES: the capture failed: $(tail -n 3 "$out/stderr.txt")"
  exit 0
fi
echo "FIRST FRAME OF EACH SCENE (shader cache off, capture at $fps fps, $size; ms; load average"
echo "              $before -> $(cut -d' ' -f1-3 /proc/loadavg))"
printf "  %-6s %8s %10s %10s %8s\n" scene "at s" "first" "median" ratio
awk '
  $1 == "first" {first[$2] = $3; at[$2] = $4; order[++n] = $2}
  $1 == "frames" {median[$2] = $4}
  $1 == "warm_up" {warm = $2}
  END {
    worst = 0
    for (i = 1; i <= n; i++) {
      s = order[i]; r = median[s] > 0 ? first[s] / median[s] : 0
      if (r > worst) worst = r
      printf "  %-6s %8.1f %10.1f %10.1f %7.2fx\n", s, at[s], first[s], median[s], r
    }
    printf "  worst %.2fx; the warm-up behind the progress bar took %.0f ms. Target: at most 1.5x.\n", worst, warm
  }' "$out/report.txt"
echo
