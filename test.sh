#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite under Xvfb.
# JOBS=n limits the build and test parallelism (default: all cores).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
build=build-tests
extra=()
if [ "${1:-}" = "--sanitize" ]; then
  build=build-sanitize
  extra=(-DTANVELO_SANITIZE=ON)
  # No leak check: the engine, GLFW, GTK and Mesa keep their start-up allocations to the end
  # of the process by design. Nothing else is suppressed, for the GL driver or our code.
  export ASAN_OPTIONS=detect_leaks=0
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}" >/dev/null
jobs=${JOBS:-$(nproc)}
cmake --build "$build" -j"$jobs"
# Always on a private Xvfb display with Mesa's software renderer, even on a desktop: the
# image tests expect llvmpipe, and the end-to-end tests open windows and move the focus.
# -noreset: a server that resets whenever its last client leaves drops the connections that
# arrive meanwhile, and tests come and go all the time.
xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" \
  ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 300
