#!/usr/bin/env bash
# The start-up table: each step's median over BENCH_RUNS warm runs, one run with Mesa's shader
# cache off, and beside the loading steps the cost of only reading and decoding the same files.
set -euo pipefail
. "$BENCH_ROOT/bench/lib.sh"
out=$BENCH_OUT runs=$BENCH_RUNS
steps="window load_shaders load_meshes load_textures load_progress data_processing sync_tracks post_setup warm_up music_start first_frame startup_total"

startup_ok=1
# One run with the cache off (first start on a machine), then warm runs.
"$BENCH_ROOT/bench/startup_run.sh" "$out/startup-cold.txt" MESA_SHADER_CACHE_DISABLE=true || startup_ok=0
for i in $(seq 1 "$runs"); do
  "$BENCH_ROOT/bench/startup_run.sh" "$out/startup-$i.txt" || startup_ok=0
done
./bench/startup_reference_bench --benchmark_format=csv --benchmark_min_time=1 \
  >"$out/reference.csv" 2>"$out/reference.stderr" || true
ref() { awk -F, -v k="\"$1\"" '$1 == k {print $3}' "$out/reference.csv"; }

echo "START-UP (ms; process start to the end of the first production frame, 1280x720;"
echo "          median of $runs runs with a warm shader cache, and one run with the cache off)"
if [ $startup_ok = 0 ]; then
  echo "  a start-up run did not finish: see $out/startup-*.txt.stderr"
fi
printf "  %-18s %10s %10s %12s %8s\n" step warm cold "read+decode" ratio
for s in $steps; do
  warm=$(for i in $(seq 1 "$runs"); do field "$out/startup-$i.txt" "$s"; done | median)
  cold=$(field "$out/startup-cold.txt" "$s"); cold=${cold:-0}
  case $s in
    load_shaders) r=$(ref BM_ReferenceShaders) ;;
    load_meshes) r=$(ref BM_ReferenceMeshes) ;;
    load_textures) r=$(ref BM_ReferenceTextures) ;;
    startup_total) r=$(ref BM_ReferenceAllRows) ;;
    *) r= ;;
  esac
  if [ -n "$r" ]; then
    printf "  %-18s %10.1f %10.1f %12.1f %7.2fx\n" "$s" "$warm" "$cold" "$r" "$(awk -v a="$warm" -v b="$r" 'BEGIN {print (b > 0 ? a / b : 0)}')"
  else
    printf "  %-18s %10.1f %10.1f\n" "$s" "$warm" "$cold"
  fi
done
echo "  read+decode: bench/startup_reference_bench, the asset table's files read, meshes parsed,"
echo "  JPEG by plain libjpeg-turbo, TGA by the TGA reader; no GL. Target: total within 1.5x."
echo
