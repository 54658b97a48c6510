#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each for a
# bounded time, starting from its committed seeds.
#   ./scripts/fuzz.sh            every target, 60 s each
#   ./scripts/fuzz.sh 300        every target, 300 s each
#   ./scripts/fuzz.sh 60 CodecParsers    one area
# A target lives in fuzz/<Area>/ and is named <Area>Fuzz; its seeds are in
# fuzz/corpus/<Area>/. New inputs go to build-fuzz/corpus/<Area>/, crashes to
# build-fuzz/crashes/. Every target carries AddressSanitizer and
# UndefinedBehaviorSanitizer, whose first report ends the run (fuzz/CMakeLists.txt).
# The normal build does not need clang.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true

./scripts/setup.sh
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTARNEL_WERROR=OFF -DTARNEL_BUILD_BENCH=OFF >/dev/null

areas=("$@")
if [[ ${#areas[@]} -eq 0 ]]; then
    for dir in fuzz/*/; do
        area=$(basename "$dir")
        [[ -f $dir/CMakeLists.txt ]] && areas+=("$area")
    done
fi
targets=()
for area in "${areas[@]}"; do targets+=("${area}Fuzz"); done
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
for area in "${areas[@]}"; do
    corpus=$build/corpus/$area
    crashes=$build/crashes/$area
    mkdir -p "$corpus" "$crashes"
    echo "fuzz: ${area}Fuzz for ${seconds} s"
    "$build/fuzz/$area/${area}Fuzz" -max_total_time="$seconds" -max_len=8192 -print_final_stats=1 \
        -artifact_prefix="$crashes/" "$corpus" "fuzz/corpus/$area"
done
