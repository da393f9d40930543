#!/usr/bin/env bash
# The player's start-up beside its true floor (bench/startup_floor: the same window, shaders,
# textures, meshes and first frame, nothing else): medians of several runs each, taken in
# turn, with a warm shader cache, and one run of each with the cache off.
#   bench/startup_floor.sh BUILD_DIR   (the player, data/ and bench/startup_floor; under a display)
#   BENCH_RUNS=5
set -euo pipefail
build=$(cd "${1:?usage: bench/startup_floor.sh BUILD_DIR}" && pwd)
runs=${BENCH_RUNS:-5}
. "$(dirname "$0")/lib.sh"
enter_scratch floor
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} MESA_SHADER_CACHE_DIR="$out/mesa-cache"


# The player until its timing report holds the start-up total (then stopped), in ms.
player() {
  rm -f report.txt
  env "$@" TANVELO_TIMING="$out/report.txt" "$build/tanvelo" --size 1280x720 --windowed >player.log 2>&1 &
  local pid=$! waited=0
  until grep -q '^startup_total' report.txt 2>/dev/null || ! kill -0 $pid 2>/dev/null || [ $waited -ge 1200 ]; do
    sleep 0.05
    waited=$((waited + 1))
  done
  # SIGKILL: the audio library turns SIGTERM into a quit event that the player does not read.
  kill -KILL $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
  awk '$1 == "startup_total" {print $2}' report.txt
}
floor() { env "$@" "$build/bench/startup_floor" 2>/dev/null | awk '$1 == "floor_total" {print $2}'; }

cold_player=$(player MESA_SHADER_CACHE_DISABLE=true)
cold_floor=$(floor MESA_SHADER_CACHE_DISABLE=true)
: >player.txt
: >floor.txt
for _ in $(seq 1 "$runs"); do
  player >>player.txt
  floor >>floor.txt
done
warm_player=$(median <player.txt)
warm_floor=$(median <floor.txt)
warm_up=$(awk '$1 == "warm_up" {print $2}' report.txt)
echo "START-UP AGAINST ITS FLOOR (ms, process start to the end of the first frame, 1280x720;"
echo "                            median of $runs runs each in turn; load average $(cut -d' ' -f1-3 /proc/loadavg))"
printf "  %-22s %10s %10s\n" "" warm cold
printf "  %-22s %10.1f %10.1f\n" "player" "$warm_player" "${cold_player:-0}"
printf "  %-22s %10.1f %10.1f\n" "floor (startup_floor)" "$warm_floor" "${cold_floor:-0}"
awk -v a="$warm_player" -v b="$warm_floor" -v c="${cold_player:-0}" -v d="${cold_floor:-0}" \
  'BEGIN {printf "  %-22s %9.2fx %9.2fx\n", "player / floor", (b > 0 ? a / b : 0), (d > 0 ? c / d : 0)}'
echo "  The player's warm-up (every scene once behind the progress bar) took ${warm_up:-?} ms of it."
echo "  Target: at most 1.3x."
echo
