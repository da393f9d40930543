#!/usr/bin/env bash
# Frame times of every scene: the whole production captured at BENCH_FPS at 640x360 and at
# 1280x720, grouped by scene number (count, median, 99th percentile).
set -euo pipefail
. "$BENCH_ROOT/bench/lib.sh"
out=$BENCH_OUT fps=$BENCH_FPS
echo "FRAMES (capture mode at $fps frames per demo second, llvmpipe; ms from the frame begin to"
echo "        the end of its drawing, glFinish, without the PNG writing)"
printf "  %-6s %-16s %7s %9s %9s %7s %9s %9s\n" scene kind "n 360p" "median" "p99" "n 720p" "median" "p99"
for size in 640x360 1280x720; do
  rm -rf "$out/capture-$size"
  env TANVELO_TIMING="$out/frames-$size.txt" MESA_SHADER_CACHE_DIR="$out/mesa-cache" \
    ./tanvelo --capture "$out/capture-$size" --fps "$fps" --size "$size" \
    >"$out/frames-$size.stderr" 2>&1 || echo "  capture at $size failed: see $out/frames-$size.stderr"
  rm -rf "$out/capture-$size"
done
# Count, median and p99 of one scene in one report.
scene_row() { awk -v s="$1" '$1 == "frames" && $2 == s {print $3, $4, $5}' "$2" 2>/dev/null || true; }
scenes=$(cat "$out"/frames-*.txt 2>/dev/null | awk '$1 == "frames" {print $2}' | sort -gu)
for sc in $scenes; do
  a=$(scene_row "$sc" "$out/frames-640x360.txt")
  b=$(scene_row "$sc" "$out/frames-1280x720.txt")
  # shellcheck disable=SC2086  # the three numbers, or three dashes, as separate columns
  printf "  %-6s %-16s %7s %9s %9s %7s %9s %9s\n" "$sc" "$(scene_kind "$sc")" ${a:-- - -} ${b:-- - -}
done
echo
