# shellcheck shell=bash
# Helpers of the bench/ scripts, sourced by them. They run in build-bench/ with BENCH_ROOT (the
# repository), BENCH_OUT (raw reports), BENCH_RUNS and BENCH_FPS set by bench.sh.

# Median of the numbers on standard input.
median() { sort -g | awk '{v[NR] = $1} END {if (NR) print v[int((NR + 1) / 2)]; else print 0}'; }

# Field 2 of the line of a timing report that starts with the given name.
field() { awk -v k="$2" '$1 == k {print $2}' "$1"; }

# 0 when perf can sample the cpu-clock event here.
perf_works() { command -v perf >/dev/null && perf stat -e cpu-clock true >/dev/null 2>&1; }

# Milliseconds per sample at perf's -F 1999 (1000 / 1999).
# shellcheck disable=SC2034  # read by the scripts that source this
PERF_PERIOD_MS=0.50025

# The kind of scene a scene number shows, as the scene table names it.
scene_kind() {
  local kind
  kind=$(./bench/scene_kinds | awk -F'\t' -v s="$1" '$1 == s {print $2}')
  echo "${kind:-nothing drawn}"
}

# For the scripts that take the build folder as their argument: a scratch folder of their own
# (removed at exit) with the build's data/ linked in becomes the working folder; sets out.
enter_scratch() {
  out=$(mktemp -d "${TMPDIR:-/tmp}/tanvelo-bench-$1-XXXXXX")
  # shellcheck disable=SC2064  # out is fixed here
  trap "rm -rf '$out'" EXIT
  ln -s "$build/data" "$out/data"
  cd "$out"
}
