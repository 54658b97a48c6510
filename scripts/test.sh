#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
#   ./scripts/test.sh              the normal build, in build/
#   TARNEL_BUILD_DIR=dir ./scripts/test.sh   another build folder
#   TARNEL_QUICK=1 ./scripts/test.sh          the suite alone: skip the Windows
#                                             steps and the sanitizer and fuzzing runs
#   TARNEL_FUZZ_SECONDS=n ./scripts/test.sh   run each fuzz target n seconds (5)
# The Windows build with its Wine prefix and cross-built dependencies goes to
# build-windows/ (scripts/test-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
quick=${TARNEL_QUICK:-0}

./scripts/setup.sh
if [[ $quick != 1 ]]; then
  # The plug-in against the platform's real headers, with the mingw-w64 compiler.
  ./scripts/windows-syntax.sh
fi
build=${TARNEL_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"

[[ $quick == 1 ]] && exit 0

# The Windows build (build-windows/) and its tests under Wine.
TARNEL_BUILD_DIR=$build ./scripts/test-windows.sh
# The pull-stream base tests again under ThreadSanitizer (its own build-tsan/).
./scripts/tsan.sh
# The whole suite under AddressSanitizer and LeakSanitizer (its own build-address/).
./scripts/sanitize.sh address
# The whole suite under UndefinedBehaviorSanitizer, every report fatal (its own build-undefined/).
./scripts/sanitize.sh undefined
# Every libFuzzer target for a few seconds from its seeds (clang, build-fuzz/),
# under AddressSanitizer and UndefinedBehaviorSanitizer.
./scripts/fuzz.sh "${TARNEL_FUZZ_SECONDS:-5}"
