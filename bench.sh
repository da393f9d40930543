#!/usr/bin/env bash
# Builds the benchmarks (Release, in build-bench/) and prints one table: start-up of the player
# beside the cost of only reading and decoding its files, frame times of each scene in capture
# mode on Mesa's software renderer with our own code's share from a profile, and the figures of
# the per-piece benchmarks in bench/. Run by hand; it takes a few minutes.
#   BENCH_RUNS=n     start-up runs (default 5; the table shows the median of each step)
#   BENCH_FPS=n      capture rate of the frame measurements (default 2)
#   BENCH_KEEP=1     keep the raw reports in build-bench/bench-out/
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)
build=$root/build-bench
out=$build/bench-out

if [ "${1:-}" != "--inner" ] && [ "${1:-}" != "--startup-run" ]; then
  ./scripts/install-deps.sh
  # The profiler, only for this script.
  if ! command -v perf >/dev/null; then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends linux-perf >/dev/null || true
  fi
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTANVELO_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$build" -j"${JOBS:-8}" >/dev/null
  # Always Xvfb with llvmpipe, like the tests: the figures are for Mesa's software renderer.
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" --inner
fi

export LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy
runs=${BENCH_RUNS:-5}
fps=${BENCH_FPS:-2}
cd "$build"

# Median of the numbers on standard input.
median() { sort -g | awk '{v[NR] = $1} END {if (NR) print v[int((NR + 1) / 2)]; else print 0}'; }
# Field 2 of the line of a timing report that starts with the given name.
field() { awk -v k="$2" '$1 == k {print $2}' "$1"; }

# Runs the player until its timing report holds the start-up total, then stops it.
startup_run() {
  local report=$1 cache=$2
  rm -f "$report"
  env TANVELO_TIMING="$report" MESA_SHADER_CACHE_DIR="$out/mesa-cache" $cache \
    ./tanvelo --size 1280x720 --windowed >"$report.stderr" 2>&1 &
  local pid=$! waited=0
  while ! grep -q '^startup_total' "$report" 2>/dev/null; do
    if ! kill -0 "$pid" 2>/dev/null || [ $waited -ge 1200 ]; then
      break
    fi
    sleep 0.05
    waited=$((waited + 1))
  done
  # SIGKILL: the audio library turns SIGTERM into a quit event that the player does not read.
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  grep -q '^startup_total' "$report" 2>/dev/null
}

# Re-entered under perf for the start-up profile.
if [ "$1" = --startup-run ]; then
  startup_run "$2" ""
  exit
fi
rm -rf "$out"
mkdir -p "$out"

steps="window load_shaders load_meshes load_textures load_progress data_processing sync_tracks post_setup music_start first_frame startup_total"

echo "TANVELO benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "GL: $(glxinfo -B 2>/dev/null | awk -F': ' '/OpenGL renderer/ {print $2}')  load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo

#----------------------------------------------------------------------------------
# Start-up
#----------------------------------------------------------------------------------
startup_ok=1
# One run with Mesa's shader cache off (first start on a machine), then warm runs.
startup_run "$out/startup-cold.txt" MESA_SHADER_CACHE_DISABLE=true || startup_ok=0
for i in $(seq 1 "$runs"); do
  startup_run "$out/startup-$i.txt" "" || startup_ok=0
done
./bench/startup_reference_bench --benchmark_format=csv --benchmark_min_time=1 \
  >"$out/reference.csv" 2>"$out/reference.stderr" || true
ref() { awk -F, -v k="\"$1\"" '$1 == k {print $3}' "$out/reference.csv"; }
ref_shaders=$(ref BM_ReferenceShaders); ref_meshes=$(ref BM_ReferenceMeshes)
ref_textures=$(ref BM_ReferenceTextures); ref_all=$(ref BM_ReferenceAllRows)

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
    load_shaders) r=$ref_shaders ;;
    load_meshes) r=$ref_meshes ;;
    load_textures) r=$ref_textures ;;
    startup_total) r=$ref_all ;;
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

# Where the start-up's CPU time goes: one warm run under perf, summed by library.
if command -v perf >/dev/null && perf stat -e cpu-clock true >/dev/null 2>&1; then
  perf record -q -e cpu-clock -F 1999 -o "$out/perf-startup.data" -- "$root/bench.sh" --startup-run "$out/startup-profile.txt" >/dev/null 2>&1 || true
  perf report -i "$out/perf-startup.data" --stdio --sort dso -F sample,dso 2>/dev/null >"$out/profile-startup.report" || true
  echo "  CPU time of that start-up by library (one warm run under perf record -e cpu-clock, ms):"
  awk -v period=$(awk 'BEGIN {print 1000 / 1999}') '
    /^#/ || NF < 2 {next}
    {
      n = $1; d = $2
      if (d == "tanvelo") g = "ours (tanvelo)"
      else if (d ~ /libjpeg/) g = "JPEG decoder"
      else if (d ~ /swrast|gallium|LLVM|JIT|libGL|libglapi|libdrm|libX|xcb|libexpat/) g = "GL driver"
      else if (d ~ /kernel/) g = "kernel"
      else if (d ~ /^libc|^libm|libstdc|ld-linux|libgcc/) g = "C/C++ run-time"
      else if (d ~ /SDL|mpg123|asound|pulse|openmpt|vorbis/) g = "audio"
      else g = "other"
      sum[g] += n; total += n
    }
    END {
      for (g in sum) printf "    %-16s %8.1f  %5.1f%%\n", g, sum[g] * period, 100 * sum[g] / total
      printf "    %-16s %8.1f\n", "all threads", total * period
    }' "$out/profile-startup.report" | sort -k1,1
fi
echo

#----------------------------------------------------------------------------------
# Frames in capture mode
#----------------------------------------------------------------------------------
scene_kind() {
  case $1 in
    -3) echo "picture strip" ;;
    1 | 2 | 3) echo "city" ;;
    5 | 6 | 7) echo "city + picture" ;;
    4) echo "TVs + dancer" ;;
    11) echo "TVs" ;;
    10) echo "balls" ;;
    *) echo "nothing drawn" ;;
  esac
}

if ./tanvelo --help 2>&1 | grep -q -- '--capture'; then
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
  scenes=$(cat "$out"/frames-*.txt 2>/dev/null | awk '$1 == "frames" {print $2}' | sort -gu)
  for sc in $scenes; do
    a=$(awk -v s="$sc" '$1 == "frames" && $2 == s {print $3, $4, $5}' "$out/frames-640x360.txt" 2>/dev/null)
    b=$(awk -v s="$sc" '$1 == "frames" && $2 == s {print $3, $4, $5}' "$out/frames-1280x720.txt" 2>/dev/null)
    printf "  %-6s %-16s %7s %9s %9s %7s %9s %9s\n" "$sc" "$(scene_kind "$sc")" ${a:-- - -} ${b:-- - -}
  done
  echo

  # Profile: the longest stretch of each scene (at most 3 s of it) captured at 10 fps under
  # perf's cpu-clock sampler, every thread of the process; samples in the tanvelo binary are
  # our own code, except the capture's own read-back and PNG writing, left out of both sums.
  if command -v perf >/dev/null && perf stat -e cpu-clock true >/dev/null 2>&1; then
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
      # Columns: overhead, samples, dso, [.] symbol.
      awk -v period=$(awk 'BEGIN {print 1000 / 1999}') -v frames="${frames:-0}" -v median="${median:-0}" \
          -v sc="$sc" -v kind="$(scene_kind "$sc")" '
        /^#/ || NF < 4 {next}
        {
          samples = $2; dso = $3; sym = ""
          for (i = 5; i <= NF; ++i) sym = sym " " $i
          if (sym ~ /capture|[Pp]ng|deflate|crc32|adler/ || dso ~ /libpng|libz/) next
          total += samples
          if (dso == "tanvelo") ours += samples
          else if (dso ~ /^libc\.|^libm\.|^libstdc/) runtime += samples
        }
        END {
          if (!frames) frames = 1
          t = total * period / frames; o = ours * period / frames; r = runtime * period / frames
          printf "  %-6s %-16s %6d %9.2f %8.3f %8.3f %9.2f %7.3f%%\n", sc, kind, frames, t, o, r, median, (median > 0 ? 100 * o / median : 0)
        }' "$out/profile-$sc.report"
    done < <(awk '$1 == "segment"' "$out/frames-640x360.txt" 2>/dev/null | sort -k3,3gr)
    echo "  total ms: CPU time of all threads per frame (llvmpipe renders on several); ours ms: CPU"
    echo "  time in the tanvelo binary per frame; libc ms: the C and C++ run-time libraries, whoever"
    echo "  called them (an upper bound on what our code spends there); share: ours over the median"
    echo "  frame time of the table above. Target: under 5 %. Per symbol: ${out#"$root"/}/profile-*.report"
  else
    echo "OWN CODE SHARE: perf cannot sample here (perf stat -e cpu-clock true fails)"
  fi
else
  echo "FRAMES: this player has no capture mode yet (--capture); no frame measurements"
fi
echo

#----------------------------------------------------------------------------------
# Per-piece benchmarks
#----------------------------------------------------------------------------------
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

if [ "${BENCH_KEEP:-0}" != 1 ]; then
  rm -rf "$out/mesa-cache" "$out"/perf-*.data
fi
