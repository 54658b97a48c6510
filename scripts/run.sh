#!/usr/bin/env bash
# Installs what is missing of what a run needs (`scripts/setup.sh run`),
# builds the plug-in and the host's encode command (Release, in
# build-release/) and encodes the built-in clip with the command's defaults:
# H.264 and AAC into out/tarnel.mp4. The command says where it wrote the file.
#   ./scripts/run.sh                               the default encode
#   ./scripts/run.sh --video hevc --output out/clip.mkv   arguments go to tarnel-encode
#   ./scripts/run.sh --help                        the command's options
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh run
build=${TARNEL_RUN_BUILD_DIR:-build-release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNEL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target tarnel-encode
"$build"/Host/Encode/tarnel-encode "$@"
