#!/usr/bin/env bash
# The whole production's video at 1280x720 and 30 fps made with --jobs 1, 2, 4, 8 and auto,
# each as a multiple of the production's running time, with the load average before and
# after each run (other work on the machine slows the runs down).
#   bench/jobs.sh BUILD_DIR        (the player and data/ in BUILD_DIR; run under a display)
#   BENCH_JOBS="1 2 4 8 auto"      the --jobs values
#   BENCH_JOBS_FPS=30 BENCH_JOBS_SIZE=1280x720
set -euo pipefail
build=$(cd "${1:?usage: bench/jobs.sh BUILD_DIR}" && pwd)
fps=${BENCH_JOBS_FPS:-30}
size=${BENCH_JOBS_SIZE:-1280x720}
. "$(dirname "$0")/lib.sh"
enter_scratch jobs
echo "VIDEO EXPORT (the whole production, $size at $fps fps, llvmpipe, $(nproc) cores; pieces: the processes run)"
printf "  %-6s %7s %9s %10s %9s %8s %9s  %s\n" jobs pieces "seconds" "x running" "frames/s" "CPU s" "bound" "load average before -> after"
length=
for jobs in ${BENCH_JOBS:-1 2 4 8 auto}; do
  before=$(cut -d' ' -f1-3 /proc/loadavg)
  start=$(date +%s.%N)
  # In a subshell of its own, whose children's CPU time (the pieces and their ffmpeg) `times`
  # prints on its second line.
  if ! (
    "$build/tanvelo" --video "v.mp4" --size "$size" --fps "$fps" --jobs "$jobs" >/dev/null 2>"err-$jobs.txt" || exit 1
    times >"cpu-$jobs.txt"
  ); then
    echo "  --jobs $jobs failed: $(tail -n 3 "err-$jobs.txt")"
    continue
  fi
  cpu=$(sed -n 2p "cpu-$jobs.txt" | awk '{t = 0; for (i = 1; i <= 2; ++i) {split($i, p, "m"); t += p[1] * 60 + p[2]} print t}')
  end=$(date +%s.%N)
  after=$(cut -d' ' -f1-3 /proc/loadavg)
  frames=$(grep -o 'Video of [0-9]* frames' demo.log | grep -o '[0-9]*' | tail -n1)
  pieces=$(grep -c '^--- piece ' demo.log || true)
  [ "$pieces" -gt 0 ] || pieces=1
  length=$(awk -v f="$frames" -v r="$fps" 'BEGIN {print f / r}')
  awk -v j="$jobs" -v p="$pieces" -v s="$start" -v e="$end" -v l="$length" -v f="$frames" -v b="$before" -v a="$after" \
    -v c="$cpu" -v n="$(nproc)" \
    'BEGIN {t = e - s; printf "  %-6s %7d %9.1f %9.2fx %9.2f %8.0f %8.2fx  %s -> %s\n", j, p, t, t / l, f / t, c, c / n / l, b, a}'
  rm -f v.mp4
done
echo "  x running: the time to make the video over the production's running time (${length:-?} s)."
echo "  CPU s: user and system time of all its processes; bound: that time spread over all $(nproc)"
echo "  cores, over the running time (no split of the same work can end sooner)."
echo "  Target with auto: at most 2x on 16 cores."
echo
