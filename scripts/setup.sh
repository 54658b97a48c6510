#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the tools need.
# Idempotent: asks apt only for what is missing, and says nothing when all is there.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config git
  libavformat-dev
  libboost1.81-dev libboost-thread1.81-dev libboost-exception1.81-dev libboost-stacktrace1.81-dev
  libgoogle-glog-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libavcodec-dev libavutil-dev libswresample-dev libswscale-dev ffmpeg
  clang libclang-rt-14-dev
  # The Windows build: the cross compiler with std::thread (the -posix one),
  # the platform's headers and import libraries, Wine to run what it builds,
  # and what `apt-get source` needs to unpack the dependencies' sources.
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine64 wine dpkg-dev xz-utils
)

sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

# The Windows build cross-compiles its dependencies from Debian's source
# packages, so apt needs source entries beside the binary ones.
src_list=/etc/apt/sources.list.d/tarnel-deb-src.sources
need_update=0
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
  echo "setup: adding Debian source entries ($src_list)"
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  $sudo tee "$src_list" >/dev/null <<SRC
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename $codename-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $codename-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  need_update=1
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
