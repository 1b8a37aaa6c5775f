#!/usr/bin/env bash
# Installs what the project needs, builds the instrumentation library, its example program and the viewer, runs the
# example for a few seconds so that it writes a Chrome-trace file, and then runs the viewer on the desktop.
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
# Its live TCP output broadcasts hellos, so it runs in a private network namespace with only loopback up, where
# nothing it sends can leave the machine. Without root there is no namespace, and the live output stays off.
if [ "$(id -u)" -eq 0 ] && command -v unshare > /dev/null; then
    (sleep 3; printf x) | unshare --net bash -c 'ip link set lo up && exec "$0" --trace "$1"' \
        ./build/bin/VtApiExample "$trace"
else
    echo "== not root: the example's live TCP output is skipped (--no-tcp)"
    (sleep 3; printf x) | ./build/bin/VtApiExample --trace "$trace" --no-tcp
fi
if command -v python3 > /dev/null; then
    python3 -c 'import json, sys; events = json.load(open(sys.argv[1]))["traceEvents"]; print(len(events), "trace events")' "$trace"
fi
echo "== trace file: $trace"
echo "   (open it in a Chrome-trace viewer, for example chrome://tracing in a Chromium browser)"

# The viewer opens its window on the X display in DISPLAY and returns when it is closed; without a usable display
# it says so and exits with status 2.
echo "== starting the viewer"
exec ./build/bin/Vantrel "$@"
