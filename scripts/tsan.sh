#!/usr/bin/env bash
# Builds the pull-stream base tests, the video stream encoder's tests and the
# end-to-end test of two encoders of one creator on two threads under
# ThreadSanitizer in build-tsan/ and runs them (the background reading thread
# and its hand-off, statistics read while a pump runs, two jobs at once).
# Extra arguments go to the first two test programs, e.g. --gtest_filter='*Background*'.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh
build=build-tsan
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNEL_SANITIZE=thread -DTARNEL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target StreamTemplatesTests StreamEncoderVideoTests EncodeJobTests
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
"$build"/tests/Proc/StreamTemplates/StreamTemplatesTests --gtest_brief=1 "$@"
"$build"/tests/Proc/Codecs/CodecBase/StreamEncoderVideoTests --gtest_brief=1 "$@"
"$build"/tests/Host/Encode/EncodeJobTests --gtest_brief=1 --gtest_filter='EncodeJobs.*'
