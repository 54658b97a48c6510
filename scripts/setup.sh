#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the tools need.
#   ./scripts/setup.sh        everything (test.sh): the build and its tests,
#                             clang for the fuzzers, the Windows cross build
#                             and Wine, and source entries for `apt-get source`
#   ./scripts/setup.sh run    what a build and a run of the encode command
#                             need (run.sh)
# Idempotent: asks apt only for what is missing, and says nothing when all is there.
set -euo pipefail
cd "$(dirname "$0")/.."
profile=${1:-full}

# The compiler, CMake and Ninja, the libraries (GoogleTest too: the
# configuration asks for it) and the ffmpeg command.
packages=(
  cmake ninja-build g++ pkg-config
  libavformat-dev
  libboost1.81-dev libboost-thread1.81-dev libboost-exception1.81-dev libboost-stacktrace1.81-dev
  libgoogle-glog-dev
  libgtest-dev libgmock-dev
  libavcodec-dev libavutil-dev libswresample-dev libswscale-dev ffmpeg
)
case $profile in
  run) ;;
  full)
    packages+=(
      git googletest libbenchmark-dev
      clang libclang-rt-14-dev
      # The Windows build: the cross compiler with std::thread (the -posix one),
      # the platform's headers and import libraries, Wine to run what it builds,
      # and what `apt-get source` needs to unpack the dependencies' sources.
      g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine64 wine dpkg-dev xz-utils
    )
    ;;
  *) echo "setup: unknown profile '$profile' (run, or none for everything)" >&2; exit 2 ;;
esac

sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

need_update=0
if [[ $profile == full ]]; then
  # The Windows build cross-compiles its dependencies from Debian's source
  # packages, so apt needs source entries beside the binary ones: copies of
  # the machine's own, so that they name whatever archive it is set up with.
  src_list=/etc/apt/sources.list.d/tarnel-deb-src.sources
  entries=$(./scripts/deb-src-entries.sh /etc/apt)
  if [[ -z "$entries" ]]; then
    # The machine has source entries of its own (or no entries at all).
    if [[ -e $src_list ]]; then
      echo "setup: removing $src_list, the machine has source entries of its own"
      $sudo rm -f "$src_list"
      need_update=1
    fi
  else
    content="# Written by Tarnel's scripts/setup.sh: the binary entries of this machine as
# source entries, for the Windows build's \`apt-get source\`.
$entries"
    if [[ "$(cat "$src_list" 2>/dev/null)" != "$content" ]]; then
      echo "setup: writing Debian source entries ($src_list)"
      printf '%s\n' "$content" | $sudo tee "$src_list" >/dev/null
      need_update=1
    fi
  fi
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 && $need_update -eq 0 ]] && exit 0

$sudo apt-get update -qq
[[ ${#missing[@]} -eq 0 ]] && exit 0
echo "setup: installing ${missing[*]}"
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
