#!/usr/bin/env bash
# Installs what the project needs, builds everything with warnings as errors, builds the core, graphics and
# instrumentation library tests again with AddressSanitizer and UndefinedBehaviorSanitizer, and the instrumentation
# library, session state, event and views tests with ThreadSanitizer, and runs every test inside a private network
# namespace, so that no broadcast or listener of the system under test ever reaches a real network (only loopback
# exists there).
# The graphics tests run on Mesa's software GPU with the Khronos validation layer; those that need windows start an
# Xvfb of their own.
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
# The three build trees and the compiler cache take several gigabytes; a run that stops for want of space shows here
# how much there was.
echo "== disk space"
df -h "$root" | tail -n 1
# Compile results are shared between clones of the repository in other folders (CI builds a fresh clone).
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
echo "== build (RelWithDebInfo)"
cmake -S . -B build -G Ninja -DORLE_WERROR=ON -DORLE_BUILD_BENCHMARKS=ON > /dev/null
cmake --build build -j "$jobs"

# The instrumentation library's test programs; each pulls in what it loads or starts (libVtApi.so, the sampled
# program).
vtapi_tests=(vtapi-tests vtapi-api-tests vtapi-live-tests vtapi-live-api-tests vtapi-sampler-tests
             vtapi-sampling-live-tests)

echo "== build (AddressSanitizer and UndefinedBehaviorSanitizer: core, graphics, viewer and instrumentation tests)"
cmake -S . -B build-asan -G Ninja -DORLE_SANITIZE=ON -DORLE_WERROR=ON -DORLE_BUILD_BENCHMARKS=OFF > /dev/null
cmake --build build-asan -j "$jobs" --target orle-platform-tests orle-core-tests orle-engine-tests orle-vulkan-tests \
    orle-window-tests orle-engine-gpu-tests orle-engine-display-tests orle-shaders-tests orle-shaders-gpu-tests \
    orle-framegraph-tests orle-framegraph-gpu-tests orle-draw2d-tests orle-draw2d-gpu-tests vantrel-data-tests \
    vantrel-data-gpu-tests vantrel-state-tests vantrel-events-tests vantrel-app-tests vantrel-views-tests \
    vantrel-views-rows-tests vantrel-views-gpu-tests vantrel-views-programs-gpu-tests vantrel-views-rows-gpu-tests \
    vantrel-views-counter-rows-gpu-tests vantrel-views-overlay-gpu-tests \
    vantrel-render-tool-tests vantrel-render-tool-gpu-tests orle-gui-tests vantrel-render-thread-tests \
    vantrel-graphics-gpu-tests \
    orle-gui-vulkan-tests \
    vantrel-panels-tests \
    vantrel-example-tests \
    vantrel-session-start-tests \
    vantrel-session-saving-tests \
    vantrel-savedialog-tests \
    vantrel-mainwindow-tests \
    vantrel-windows-tests \
    vantrel-session-lists-tests \
    vantrel-rest-tests \
    vantrel-crash-tests \
    vantrel-update-tests \
    vantrel-preferences-tests \
    vantrel-feedback-tests \
    vantrel-run-tests \
    "${vtapi_tests[@]}"

echo "== build (ThreadSanitizer: instrumentation library, session state, event and views tests)"
cmake -S . -B build-tsan -G Ninja -DORLE_SANITIZE_THREAD=ON -DORLE_WERROR=ON -DORLE_BUILD_BENCHMARKS=OFF > /dev/null
cmake --build build-tsan -j "$jobs" --target "${vtapi_tests[@]}" vantrel-state-tests vantrel-events-tests \
    vantrel-views-tests

echo "== tests (private network namespace)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# A race fails its test at once; a lock-order report shows where both locks were taken.
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
unshare --net bash -c '
    set -euo pipefail
    ip link set lo up
    ctest --test-dir build --output-on-failure -j "$1"
    # The imports and the session at full size prove that nothing is lost at scale, and the sixty-second run of the
    # clock that it keeps to CLOCK_MONOTONIC; their code runs under the sanitizers in the smaller tests, so they are
    # left out of the slower sanitizer builds. (This block is one single-quoted string: it holds no apostrophe.)
    skipped="_NOT_BUILT$|LargeImportTest|ALongSessionStaysWithinTheBudget|SixtySecond"
    ctest --test-dir build-asan --output-on-failure -j "$1" -E "$skipped"
    ctest --test-dir build-tsan --output-on-failure -j "$1" -E "$skipped"
' run-tests "$jobs"
