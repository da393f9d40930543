#!/usr/bin/env bash
# Start-up of several builds of the player, run in turn so that the machine's load falls on all
# of them alike; prints the median of each start-up step per build, in ms.
# Usage (under a display, e.g. xvfb-run -a -s "-screen 0 1920x1080x24"):
#   bench/startup_compare.sh ROUNDS BUILD_DIR...
# Each BUILD_DIR holds a tanvelo binary and its data/ (a Release build of some commit). A first
# round, not counted, fills each build's own shader cache: the figures are warm start-ups.
set -euo pipefail
rounds=${1:?usage: startup_compare.sh ROUNDS BUILD_DIR...}
shift
[ $# -ge 1 ] || { echo "usage: startup_compare.sh ROUNDS BUILD_DIR..." >&2; exit 2; }
out=$(mktemp -d /tmp/tanvelo-compare-XXXXXX)
trap 'rm -rf "$out"' EXIT
# As bench.sh: the software renderer and SDL's dummy output.
export LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
for round in $(seq 0 "$rounds"); do
  k=0
  for dir in "$@"; do
    k=$((k + 1))
    report=$out/$k-$round.txt
    (cd "$dir" && env TANVELO_TIMING="$report" MESA_SHADER_CACHE_DIR="$out/mesa-cache-$k" \
      ./tanvelo --size 1280x720 --windowed >/dev/null 2>&1) &
    pid=$! waited=0
    while ! grep -q '^startup_total' "$report" 2>/dev/null; do
      kill -0 "$pid" 2>/dev/null || break
      [ $waited -ge 1200 ] && break
      sleep 0.05
      waited=$((waited + 1))
    done
    # The subshell and the player: SIGKILL, as the audio library makes SIGTERM a quit event.
    pkill -KILL -P "$pid" 2>/dev/null || true
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
done
python3 - "$out" "$@" <<'PY'
import collections, glob, os, statistics, sys
out, dirs = sys.argv[1], sys.argv[2:]
steps = collections.OrderedDict()
for k in range(1, len(dirs) + 1):
    for name in sorted(glob.glob(os.path.join(out, f"{k}-*.txt"))):
        if name.endswith("-0.txt"):
            continue
        for line in open(name):
            words = line.split()
            if len(words) >= 2 and not words[0].startswith("frame"):
                try:
                    steps.setdefault(words[0], {}).setdefault(k, []).append(float(words[1]))
                except ValueError:
                    pass
for k, d in enumerate(dirs, 1):
    print(f"#{k}: {d}")
print("%-18s" % "step" + "".join("%10s" % f"#{k}" for k in range(1, len(dirs) + 1)))
for step, runs in steps.items():
    print("%-18s" % step + "".join("%10.1f" % statistics.median(runs[k]) if k in runs else "%10s" % "-"
                                   for k in range(1, len(dirs) + 1)))
PY
