#!/usr/bin/env bash
# Our own code's share of each scene's frame time: the longest stretch of each scene (at most
# 3 s of it, from the 640x360 frames report) captured at 10 fps under perf's cpu-clock sampler,
# every thread of the process. Samples in the tanvelo binary are our own code, except the
# capture's own read-back and PNG writing, left out of both sums.
set -euo pipefail
. "$BENCH_ROOT/bench/lib.sh"
out=$BENCH_OUT
if ! perf_works; then
  echo "OWN CODE SHARE: perf cannot sample here (perf stat -e cpu-clock true fails)"
  echo
  exit 0
fi
echo "OWN CODE SHARE (perf record -e cpu-clock -F 1999, 640x360, 10 fps, one stretch per scene)"
printf "  %-6s %-16s %6s %9s %8s %8s %9s %8s\n" scene kind frames "total ms" "ours ms" "libc ms" "frame ms" share
seen=""
while read -r _ sc count from to; do
  case " $seen " in *" $sc "*) continue ;; esac
  [ "$count" -ge 2 ] || continue
  seen="$seen $sc"
  end=$(awk -v f="$from" -v t="$to" 'BEGIN {e = f + 3; if (t + 0.05 < e) e = t + 0.05; print e}')
  data="$out/perf-$sc.data"
  report="$out/profile-$sc.txt"
  rm -f "$report" "$out/perf.ctl" "$out/perf.ack"
  mkfifo "$out/perf.ctl" "$out/perf.ack"
  # Sampling starts with the first frame and stops when the frames are summed up, so
  # start-up and the capture's audio at shutdown stay out of the profile.
  env TANVELO_TIMING="$report" MESA_SHADER_CACHE_DIR="$out/mesa-cache" \
    perf record -q -D -1 --control "fifo:$out/perf.ctl,$out/perf.ack" -e cpu-clock -F 1999 -o "$data" -- \
    ./tanvelo --capture "$out/profile-capture" --fps 10 --size 640x360 --from "$from" --to "$end" \
    >"$out/profile-$sc.stderr" 2>&1 &
  pid=$!
  exec 7>"$out/perf.ctl" 8<"$out/perf.ack"
  until grep -q '^startup_total' "$report" 2>/dev/null || ! kill -0 $pid 2>/dev/null; do sleep 0.02; done
  echo enable >&7; read -r -t 5 _ <&8 || true
  until grep -q '^frames' "$report" 2>/dev/null || ! kill -0 $pid 2>/dev/null; do sleep 0.02; done
  echo disable >&7; read -r -t 5 _ <&8 || true
  exec 7>&- 8<&-
  wait $pid || true
  rm -rf "$out/profile-capture"
  perf report -i "$data" --stdio --sort dso,sym -F overhead,sample,dso,sym 2>/dev/null >"$out/profile-$sc.report" || true
  frames=$(awk '$1 == "frames" {n += $3} END {print n + 0}' "$report")
  median=$(awk -v s="$sc" '$1 == "frames" && $2 == s {print $4}' "$out/frames-640x360.txt")
  awk -v period="$PERF_PERIOD_MS" -v frames="${frames:-0}" -v median="${median:-0}" \
    -v sc="$sc" -v kind="$(scene_kind "$sc")" -f "$BENCH_ROOT/bench/own_share.awk" "$out/profile-$sc.report"
done < <(awk '$1 == "segment"' "$out/frames-640x360.txt" 2>/dev/null | sort -k3,3gr)
echo "  total ms: CPU time of all threads per frame (llvmpipe renders on several); ours ms: CPU"
echo "  time in the tanvelo binary per frame; libc ms: the C and C++ run-time libraries, whoever"
echo "  called them (an upper bound on what our code spends there); share: ours over the median"
echo "  frame time of the table above. Target: under 5 %. Per symbol: ${out#"$BENCH_ROOT"/}/profile-*.report"
echo
