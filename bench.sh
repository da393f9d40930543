#!/usr/bin/env bash
# Builds the benchmarks (Release, in build-bench/) and prints one table: start-up of the player
# beside the cost of only reading and decoding its files, frame times of each scene in capture
# mode on Mesa's software renderer with our own code's share from a profile, and the figures of
# the per-piece benchmarks in bench/. Run by hand; it takes a few minutes. Each part is a script
# of bench/, run here in turn in build-bench/.
#   BENCH_RUNS=n     start-up runs (default 5; the table shows the median of each step)
#   BENCH_FPS=n      capture rate of the frame measurements (default 2)
#   BENCH_KEEP=1     keep the raw reports in build-bench/bench-out/
#   BENCH_VIDEO=0    leave out the video export by job count (about half an hour on 16 cores)
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)
build=$root/build-bench

if [ "${1:-}" != "--inner" ]; then
  ./scripts/install-deps.sh
  # The profiler, only for the benchmarks.
  if ! command -v perf >/dev/null; then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends linux-perf >/dev/null || true
  fi
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTANVELO_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$build" -j"${JOBS:-8}" >/dev/null
  # Always Xvfb with llvmpipe, like the tests: the figures are for Mesa's software renderer.
  # -noreset: one player starting as the last one ends would find the server resetting.
  exec xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" "$0" --inner
fi

export LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy
export BENCH_ROOT=$root BENCH_OUT=$build/bench-out BENCH_RUNS=${BENCH_RUNS:-5} BENCH_FPS=${BENCH_FPS:-2}
cd "$build"
rm -rf "$BENCH_OUT"
mkdir -p "$BENCH_OUT"

echo "TANVELO benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "GL: $(glxinfo -B 2>/dev/null | awk -F': ' '/OpenGL renderer/ {print $2}')  load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo

"$root/bench/startup.sh"
"$root/bench/startup_profile.sh"
"$root/bench/frames.sh"
"$root/bench/own_share.sh"
"$root/bench/pieces.sh"
"$root/bench/antialiasing.sh"
"$root/bench/live_reload.sh"
"$root/bench/startup_floor.sh" "$build"
"$root/bench/first_frames.sh" "$build"
# The whole production's video five times: the longest part by far; BENCH_VIDEO=0 skips it.
[ "${BENCH_VIDEO:-1}" = 0 ] || "$root/bench/jobs.sh" "$build"

if [ "${BENCH_KEEP:-0}" != 1 ]; then
  rm -rf "$BENCH_OUT/mesa-cache" "$BENCH_OUT"/perf-*.data
fi
