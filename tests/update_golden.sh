#!/usr/bin/env bash
# Renders the reference frames of the golden-image test into tests/fixtures/golden/, as listed
# in tests/fixtures/golden/frames.txt, with the player of the test build (./test.sh builds it
# in build-tests/; BUILD=dir picks another). Always under Xvfb, like the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/${BUILD:-build-tests}
golden=$root/tests/fixtures/golden
cmake --build "$build" -j"${JOBS:-8}" --target tanvelo production_data
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$build/data" "$work/data"
size=$(awk '$1 == "size" { print $2 }' "$golden/frames.txt")
awk '$1 == "frame" { print $2, $3 }' "$golden/frames.txt" | while read -r name seconds; do
  # One frame: 1000 frames per second, ending before the second one.
  to=$(awk -v s="$seconds" 'BEGIN { printf "%.4f", s + 0.0005 }')
  (cd "$work" && xvfb-run -a -s "-screen 0 1920x1080x24" "$build/tanvelo" \
    --capture "$name" --from "$seconds" --to "$to" --fps 1000 --size "$size" >/dev/null 2>&1)
  cp "$work/$name/frame_000000.png" "$golden/$name.png"
  echo "$golden/$name.png ($seconds s)"
done
