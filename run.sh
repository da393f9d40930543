#!/usr/bin/env bash
# Installs what is missing, builds a release with the production's data, and plays the demo.
# Without a display it renders the whole demo to build/demo.mp4 (1280x720, 30 fps) under Xvfb.
set -euo pipefail
cd "$(dirname "$0")"
headless=0
[ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && headless=1
for arg in "$@"; do
  if [ "$arg" = "--edit" ] && [ $headless = 1 ]; then
    echo "run.sh: authoring mode (--edit) needs a display to work in" >&2
    exit 2
  fi
done
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build -j"$(nproc)"
cd build
if [ $headless = 1 ]; then
  echo "No display: rendering the demo to $PWD/demo.mp4 (1280x720, 30 fps) under Xvfb..."
  xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" ./tanvelo --video demo.mp4 --size 1280x720 --fps 30 --jobs auto "$@"
  echo "The demo is in $PWD/demo.mp4"
  exit 0
fi
exec ./tanvelo "$@"
