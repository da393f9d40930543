#!/usr/bin/env bash
# The per-piece Google Benchmark binaries of bench/, real time per iteration.
set -euo pipefail
echo "PIECES (Google Benchmark, real time per iteration)"
for b in bench/*_bench; do
  name=$(basename "$b")
  [ "$name" = startup_reference_bench ] && continue
  echo "  $name"
  "$b" --benchmark_format=console --benchmark_color=false --benchmark_min_time=0.2 2>/dev/null |
    awk '/^BM_/ {printf "    %s\n", $0}' || echo "    failed"
done
echo "  (BM_Mp3DecodeAndMix: core_percent is the share of one core that playing the music takes;"
echo "   target under 2 %)"
