#!/usr/bin/env bash
# Installs what the project needs, builds everything with warnings as errors, builds the core tests again with
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test inside a private network namespace, so that
# no broadcast or listener of the system under test ever reaches a real network (only loopback exists there).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash tools/install-deps.sh

echo "== format check"
mapfile -t sources < <(git ls-files -- '*.h' '*.cpp' '*.c' 2>/dev/null || true)
if [ "${#sources[@]}" -gt 0 ]; then
    clang-format --dry-run --Werror "${sources[@]}"
fi

jobs=$(nproc)
# Compile results are shared between clones of the repository in other folders (CI builds a fresh clone).
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
echo "== build (RelWithDebInfo)"
cmake -S . -B build -G Ninja -DORLE_WERROR=ON -DORLE_BUILD_BENCHMARKS=ON > /dev/null
cmake --build build -j "$jobs"

echo "== build (sanitizers, core and session-store tests)"
cmake -S . -B build-asan -G Ninja -DORLE_SANITIZE=ON -DORLE_WERROR=ON -DORLE_BUILD_BENCHMARKS=OFF > /dev/null
cmake --build build-asan -j "$jobs" --target orle-platform-tests orle-core-tests orle-engine-tests vantrel-data-tests

echo "== tests (private network namespace)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
unshare --net bash -c '
    set -euo pipefail
    ip link set lo up
    ctest --test-dir build --output-on-failure -j "$1"
    # The imports and the session at full size prove that nothing is lost at scale, and the clock's sixty-second run
    # that it keeps to CLOCK_MONOTONIC; their code runs under the sanitizers in the smaller tests, so they are left
    # out of that slower build.
    ctest --test-dir build-asan --output-on-failure -j "$1" -E "_NOT_BUILT$|LargeImportTest|ALongSessionStaysWithinTheBudget|SixtySecond"
' run-tests "$jobs"
