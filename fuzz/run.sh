#!/usr/bin/env bash
# Builds every fuzz target (clang, libFuzzer, ASan, UBSan) and runs each for SECONDS seconds
# on a copy of its seed corpus. Usage: fuzz/run.sh SECONDS [TARGET...]
# Findings land in build-fuzz/findings/<target>/; the run fails when there is one.
# JOBS=n limits the build and the number of targets run at once (default 4).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: fuzz/run.sh SECONDS [TARGET...]}
shift
jobs=${JOBS:-4}

# clang and its sanitizer and libFuzzer run-times; only the fuzzing needs them.
missing=()
for p in clang libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
./scripts/install-deps.sh

build=$PWD/build-fuzz
cmake -S fuzz -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j"$jobs"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for binary in "$build"/fuzz_*; do
    [[ -f $binary && -x $binary && $(basename "$binary") != *.* ]] || continue
    targets+=("$(basename "$binary" | sed 's/^fuzz_//')")
  done
fi

# Inputs as long as the readers meet: shader sources past the 16 384-byte buffer, and room
# for pictures and meshes with some content.
max_len() {
  case "$1" in
    shader_source) echo 24576 ;;
    options|asset_spec) echo 512 ;;
    *) echo 16384 ;;
  esac
}

export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_target() {
  local name=$1
  local work="$build/corpus/$name" findings="$build/findings/$name"
  mkdir -p "$work" "$findings"
  [ -d "fuzz/corpus/$name" ] && cp -n fuzz/corpus/"$name"/* "$work"/ 2>/dev/null || true
  # The targets work in a scratch folder of their own, hence absolute paths only.
  # -close_fd_mask=3: the readers log every bad input on stderr; libFuzzer keeps its own
  # output and the sanitizer reports on a copy of the stream.
  local status=0
  "$build/fuzz_$name" "$work" -max_total_time="$seconds" -max_len="$(max_len "$name")" \
    -timeout=10 -rss_limit_mb=4096 -close_fd_mask=3 -print_final_stats=1 \
    -artifact_prefix="$findings/" >"$build/fuzz_$name.log" 2>&1 || status=$?
  echo $status >"$build/fuzz_$name.status"
  local runs
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/fuzz_$name.log" | grep -o '[0-9]*$' || echo '?')
  if [ $status -eq 0 ]; then
    echo "fuzz_$name: $runs runs in ${seconds}s, no finding"
  else
    echo "fuzz_$name: FINDING after $runs runs (exit $status), see $build/fuzz_$name.log and $findings/"
  fi
  return $status
}

rm -f "$build"/fuzz_*.status
for name in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    sleep 1
  done
  run_target "$name" &
done
wait
failed=0
for name in "${targets[@]}"; do
  [ "$(cat "$build/fuzz_$name.status" 2>/dev/null || echo 1)" = 0 ] || failed=1
done
exit $failed
