#!/usr/bin/env bash
# Installs what is missing, builds a release with the production's data, and plays the demo.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build -j"$(nproc)"
cd build
exec ./tanvelo "$@"
