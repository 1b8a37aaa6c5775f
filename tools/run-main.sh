#!/usr/bin/env bash
# Installs what the project needs, builds the instrumentation library, its example program and the viewer, runs the
# example for a few seconds so that it writes a Chrome-trace file, and then runs the viewer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/install-deps.sh
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
cmake -S . -B build -G Ninja -DORLE_BUILD_TESTS=OFF -DORLE_BUILD_BENCHMARKS=OFF > /dev/null
cmake --build build -j "$(nproc)" --target VtApi VtApiExample Vantrel

# The example stops when a byte arrives on its standard input.
trace="$root/build/VtApiExample.json"
echo "== running VtApiExample for 3 seconds"
(sleep 3; printf x) | ./build/bin/VtApiExample --trace "$trace"
if command -v python3 > /dev/null; then
    python3 -c 'import json, sys; events = json.load(open(sys.argv[1]))["traceEvents"]; print(len(events), "trace events")' "$trace"
fi
echo "== trace file: $trace"
echo "   (open it in a Chrome-trace viewer, for example chrome://tracing in a Chromium browser)"

exec ./build/Vantrel/Vantrel "$@"
