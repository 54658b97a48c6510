#!/usr/bin/env bash
# Syntax-checks the plug-in and the host's Media Foundation wrapper with the
# mingw-w64 compiler against the platform's own headers (not our stand-ins),
# so that code which only compiles against the stand-ins fails here.
# Every .cpp, and every header of Proc/ on its own, in three configurations:
# plain, UNICODE, and WIN32_LEAN_AND_MEAN with NOMINMAX.
#   ./scripts/windows-syntax.sh            uses build-windows/ for its scratch files
set -euo pipefail
cd "$(dirname "$0")/.."

cxx=x86_64-w64-mingw32-g++-posix
command -v "$cxx" >/dev/null || { echo "windows-syntax: $cxx is missing (scripts/setup.sh installs it)"; exit 1; }

# Boost, glog and FFmpeg headers are taken from the Linux packages: they are
# platform-neutral or pick the platform themselves. Each gets its own folder
# of links so that -isystem never exposes the Linux system headers.
scratch=${TARNEL_WINDOWS_DIR:-build-windows}/syntax-headers
mkdir -p "$scratch"
multiarch=$(gcc -print-multiarch)
for dir in /usr/include/boost /usr/include/glog /usr/include/gflags \
           /usr/include/"$multiarch"/{libavcodec,libavutil,libswresample,libswscale}; do
  [[ -d "$dir" ]] || { echo "windows-syntax: $dir is missing (scripts/setup.sh installs it)"; exit 1; }
  ln -sfn "$dir" "$scratch/$(basename "$dir")"
done

includes=(-I. -IHost/MediaFoundation/src)
for dir in Host/*/include; do includes+=(-I"$dir"); done
flags=(-std=c++20 -fsyntax-only -Wall -Wextra -Werror -DGLOG_NO_ABBREVIATED_SEVERITIES
       -isystem "$scratch" "${includes[@]}")
configs=("" "-DUNICODE -D_UNICODE" "-DWIN32_LEAN_AND_MEAN -DNOMINMAX")

units=$(find Proc Host/MediaFoundation -name '*.cpp' | sort)
headers=$(find Proc -name '*.h' | sort)
log=$(mktemp -d)
trap 'rm -rf "$log"' EXIT

check() { # config file kind
  local out="$log/$(echo "$1 $2" | tr -c 'A-Za-z0-9' _)"
  if [[ $3 == header ]]; then
    # Through an include, so that `#pragma once` is not in the main file.
    echo "#include \"$2\"" | $cxx "${flags[@]}" $1 -x c++ - >"$out" 2>&1
  else
    $cxx "${flags[@]}" $1 "$2" >"$out" 2>&1
  fi || { echo "windows-syntax: $2 does not compile with mingw-w64 ${1:-(plain)}"; cat "$out"; return 1; }
}
export -f check
export cxx log
export flags_text="${flags[*]}"

jobs=()
for config in "${configs[@]}"; do
  for unit in $units; do jobs+=("$config|$unit|unit"); done
  for header in $headers; do jobs+=("$config|$PWD/$header|header"); done
done
printf '%s\n' "${jobs[@]}" |
  xargs -P "$(nproc)" -I{} bash -c 'IFS="|" read -r c f k <<<"{}"; flags=($flags_text); check "$c" "$f" "$k"' &&
  echo "windows-syntax: $(echo "$units" | wc -l) sources and $(echo "$headers" | wc -l) headers compile with mingw-w64 in ${#configs[@]} configurations"
