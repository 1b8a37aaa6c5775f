#!/usr/bin/env bash
# Installs what the project needs, builds the viewer and runs it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DORLE_BUILD_TESTS=OFF -DORLE_BUILD_BENCHMARKS=OFF > /dev/null
cmake --build build -j "$(nproc)" --target Vantrel
exec ./build/Vantrel/Vantrel "$@"
