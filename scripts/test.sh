#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
#   ./scripts/test.sh              the normal build, in build/
#   TARNEL_BUILD_DIR=dir ./scripts/test.sh   another build folder
#   TARNEL_QUICK=1 ./scripts/test.sh          skip the sanitizer and fuzzing runs
#   TARNEL_FUZZ_SECONDS=n ./scripts/test.sh   run each fuzz target n seconds (5)
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh
build=${TARNEL_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"

[[ "${TARNEL_QUICK:-0}" == 1 ]] && exit 0

# The pull-stream base tests again under ThreadSanitizer (its own build-tsan/).
./scripts/tsan.sh
# The whole suite under AddressSanitizer and LeakSanitizer (its own build-address/).
./scripts/sanitize.sh address
# Every libFuzzer target for a few seconds from its seeds (clang, build-fuzz/).
./scripts/fuzz.sh "${TARNEL_FUZZ_SECONDS:-5}"
