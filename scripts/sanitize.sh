#!/usr/bin/env bash
# Builds the whole tree with a sanitizer and runs the test suite under it.
#   ./scripts/sanitize.sh address     (default) AddressSanitizer + LeakSanitizer
#   ./scripts/sanitize.sh thread      ThreadSanitizer
#   ./scripts/sanitize.sh undefined   UndefinedBehaviorSanitizer, the first report fails the test
# Extra arguments go to ctest, e.g. -R StreamImpl.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-address}
shift || true

./scripts/setup.sh
build=build-$kind
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNEL_SANITIZE="$kind" -DTARNEL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@"
