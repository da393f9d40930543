#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite
# (under Xvfb when there is no display).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
build=build-tests
extra=()
if [ "${1:-}" = "--sanitize" ]; then
  build=build-sanitize
  extra=(-DTANVELO_SANITIZE=ON)
  export ASAN_OPTIONS=detect_leaks=0
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
run_tests() { ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 300; }
if [ -z "${DISPLAY:-}" ]; then
  export -f run_tests
  export build
  xvfb-run -a -s "-screen 0 1920x1080x24" bash -c run_tests
else
  run_tests
fi
