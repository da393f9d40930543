#!/usr/bin/env bash
# Authoring mode's live reload: time from a file's save to the first frame that shows it, at
# 1280x720, paused in the city with a dancer (the PBR programs, the city and the dancers drawn).
# Each file is saved again with its own bytes BENCH_RUNS times; the player's own figure (from
# the first change it saw to the frame presented after the reload) and the time this script
# saw go by (from before the save to the log line, polled) are both shown, median of the runs.
set -euo pipefail
. "$BENCH_ROOT/bench/lib.sh"
out=$BENCH_OUT/live-reload runs=$BENCH_RUNS
rm -rf "$out"
mkdir -p "$out/data"

# Links to the data, but copies of what the generator writes (it would write through a link).
for f in data/*; do
  name=$(basename "$f")
  case $name in
    *.track | *.frag | *.vert | *.vs | *.fs | toune.mp3) cp "$f" "$out/data/" ;;
    *) ln -s "$PWD/$f" "$out/data/$name" ;;
  esac
done
cp -r "$BENCH_ROOT/content" "$out/content"

player=$PWD/tanvelo
(cd "$out" && TANVELO_CONTENT_DIR="$out/content" TANVELO_TIMING="$out/timing.txt" exec "$player" --edit --size 1280x720 --windowed --start 20 \
  >"$out/stdout.txt" 2>"$out/stderr.txt") &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
log=$out/demo.log

# Polls (every 5 ms) until the log holds more than n lines matching the pattern; 1 after 60 s.
wait_lines() {
  local pattern=$1 n=$2 i
  for i in $(seq 1 12000); do
    local c
    c=$(grep -c -- "$pattern" "$log" 2>/dev/null) || c=0
    [ "$c" -gt "$n" ] && return 0
    kill -0 $pid 2>/dev/null || return 1
    sleep 0.005
  done
  return 1
}

if ! wait_lines "live reload: watching" 0 || ! wait_lines "Edit: authoring mode" 0; then
  echo "LIVE RELOAD: the player did not start in authoring mode (see $out/stderr.txt)"
  exit 0
fi
window=$(xdotool search --all --onlyvisible --pid $pid --name '^TANVELO Engine V.0.1$' | head -1)
for attempt in 1 2 3 4; do
  xdotool key --window "$window" space
  wait_lines "Edit: pause at" 0 && break
done

# measure LABEL FILE SHOWN TARGET_MS [COMMENT]: FILE saved again BENCH_RUNS times; SHOWN is the
# name in the player's "on screen" line (the data file, or the source under content/). A text
# file gets a comment line of its own each time (COMMENT is how its language starts one), so
# that no save compiles to what Mesa's shader cache holds already.
measure() {
  local label=$1 file=$2 shown=$3 target=$4 comment=${5:-} own="" seen="" took="" i n t0 t1 line
  cp "$file" "$file.original"
  for i in $(seq 1 "$runs"); do
    n=$(grep -c -- "$shown> on screen" "$log") || n=0
    cp "$file.original" "$file.saving"
    [ -n "$comment" ] && printf '%s bench save %s %s\n' "$comment" "$i" "$(date +%s%N)" >>"$file.saving"
    t0=$(date +%s%N)
    mv "$file.saving" "$file"
    if ! wait_lines "$shown> on screen" "$n"; then
      printf "  %-34s %10s\n" "$label" "no frame"
      return
    fi
    t1=$(date +%s%N)
    line=$(grep -- "$shown> on screen" "$log" | tail -1)
    own="$own $(echo "$line" | sed -E 's/.* on screen ([0-9.]+) ms.*/\1/')"
    took="$took $(echo "$line" | sed -E 's/.*reloading took ([0-9.]+) ms.*/\1/')"
    seen="$seen $(( (t1 - t0) / 1000000 ))"
    # The next save comes after a frame of its own.
    sleep 0.3
  done
  own=$(echo "$own" | tr ' ' '\n' | grep . | median)
  seen=$(echo "$seen" | tr ' ' '\n' | grep . | median)
  took=$(echo "$took" | tr ' ' '\n' | grep . | median)
  printf "  %-34s %10.0f %10.0f %10.0f %8s\n" "$label" "$seen" "$own" "$took" "< $target"
}

echo "LIVE RELOAD (ms from a save to the first frame showing it, 1280x720, paused in the city;"
echo "             median of $runs saves; quiet time ${TANVELO_RELOAD_QUIET_MS:-50} ms)"
printf "  %-34s %10s %10s %10s %8s\n" file seen player reload target
measure "data/sRGB.frag (presentation pass)" "$out/data/sRGB.frag" "data/sRGB.frag" 500 //
measure "data/PBR_light.frag (1 program)" "$out/data/PBR_light.frag" "data/PBR_light.frag" 500 //
measure "data/PBR.vert (3 programs)" "$out/data/PBR.vert" "data/PBR.vert" 500 //
measure "content/PBR.frag (generator)" "$out/content/PBR.frag" "content/PBR.frag" 500 //
measure "content/choreography.txt" "$out/content/choreography.txt" "content/choreography.txt" 1000 "#"
measure "data/thecity_col.tga (texture)" "$out/data/thecity_col.tga" "data/thecity_col.tga" 1000
measure "data/Casual17_C_0.baf (dancer)" "$out/data/Casual17_C_0.baf" "data/Casual17_C_0.baf" 1000
measure "data/thecity.bof (mesh)" "$out/data/thecity.bof" "data/thecity.bof" 1000
xdotool key --window "$window" Escape
wait $pid 2>/dev/null || true
trap - EXIT
frame=$(awk '$1 == "frames" && $2 == 2 {print $4}' "$out/timing.txt" 2>/dev/null || true)
echo "  seen: by this script, from before the save to the log line (polled every 5 ms); player:"
echo "  from the change the watch saw to the frame after the reload being presented; reload: the"
echo "  reading and compiling (and the generator) alone. A frame of this scene took ${frame:-?} ms"
echo "  (median), and a save waits for the frame being drawn, then for the frame that shows it."
echo
