#!/usr/bin/env bash
# Cross-builds the plug-in for 64-bit Windows with mingw-w64: first the
# dependencies that Debian does not ship for mingw, from Debian's own source
# packages, then Tarnel.dll, the Windows host test program, the encode
# command (tarnel-encode.exe) and the platform-neutral test suites as .exe.
#   ./scripts/build-windows.sh        everything, in build-windows/
#   TARNEL_WINDOWS_DIR=dir            another folder
#   TARNEL_DEBIAN_SOURCES=dir         where downloaded source packages are kept
#                                     between runs (default: under ~/.cache)
# The dependencies are installed in build-windows/deps/prefix and rebuilt only
# when their Debian version or their recipe below changes.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$(realpath -m "${TARNEL_WINDOWS_DIR:-build-windows}")
deps=$out/deps
prefix=$deps/prefix
downloads=${TARNEL_DEBIAN_SOURCES:-${XDG_CACHE_HOME:-$HOME/.cache}/tarnel/debian-sources}
triplet=x86_64-w64-mingw32
jobs=$(nproc)
toolchain=$root/cmake/mingw-w64.cmake
mkdir -p "$prefix/include" "$prefix/lib" "$deps/src" "$deps/stamps" "$deps/logs" "$downloads"

fail() { echo "build-windows: $*" >&2; exit 1; }

# The version apt would fetch of a source package.
source_version() {
  apt-cache showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -1
}

# Downloads the Debian source package $1 at version $2 into the download
# folder, unless it is there.
fetch_source() {
  [[ -f "$downloads/${1}_${2#*:}.dsc" ]] && return 0
  (cd "$downloads" && apt-get source --download-only -qq "$1=$2" >/dev/null 2>&1) ||
    fail "cannot download the Debian source package $1 $2 (apt-get source $1)"
}

# Unpacks the downloaded source package $1 at version $2, its patches
# applied, into $3.
unpack_source() {
  rm -rf "$3"
  dpkg-source --no-check -q -x "$downloads/${1}_${2#*:}.dsc" "$3" >/dev/null 2>&1 ||
    fail "cannot unpack the Debian source package $1 $2"
}

# Builds dependency $1 with the function $2 from the Debian source package $3
# (none: $2 knows where its source is), unless the same version was built
# with the same recipe, and after the same builds of the dependencies named
# after $3, before. The build's output goes to deps/logs/$1.log
# and is shown only when it fails.
dependency() {
  local name=$1 build=$2 package=$3 version recipe stamp
  shift 3
  if [[ -n "$package" ]]; then
    version=$(source_version "$package")
    [[ -n "$version" ]] || fail "no Debian source package $package (are deb-src entries set? scripts/setup.sh adds them)"
  else
    version=$(dpkg-query -W -f='${Version}' googletest)
  fi
  recipe=$({ declare -f "$build"; for used in "$@"; do basename "$deps/stamps/$used-"*; done; } | sha1sum | cut -c1-12)
  stamp=$deps/stamps/$name-$version-$recipe
  [[ -f "$stamp" ]] && return 0
  [[ -z "$package" ]] || fetch_source "$package" "$version"
  echo "build-windows: building $name $version"
  local start=$SECONDS
  # In the background rather than under `if`, so that `set -e` holds inside.
  "$build" "$package" "$version" >"$deps/logs/$name.log" 2>&1 &
  wait $! || {
    tail -n 40 "$deps/logs/$name.log" >&2
    fail "$name did not build (whole log: $deps/logs/$name.log)"
  }
  rm -f "$deps/stamps/$name-"*
  touch "$stamp"
  echo "build-windows: $name built in $((SECONDS - start)) s"
}

cmake_dependency() { # source build-dir cmake-options...
  local source=$1 build=$2
  shift 2
  rm -rf "$build"
  cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTARNEL_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@"
  cmake --build "$build" -j"$jobs"
  cmake --install "$build"
}

# glog, static. Without gflags: glog reads its GLOG_* settings from the
# environment by itself, and nothing here parses command-line flags.
build_glog() {
  unpack_source "$1" "$2" "$deps/src/glog"
  cmake_dependency "$deps/src/glog" "$deps/src/glog/build" \
    -DWITH_GFLAGS=OFF -DWITH_GTEST=OFF -DWITH_UNWIND=OFF -DWITH_PKGCONFIG=OFF -DBUILD_TESTING=OFF
}

# GoogleTest and GoogleMock from the source that Debian's googletest package
# installs for exactly this use.
build_googletest() {
  cmake_dependency /usr/src/googletest "$deps/src/googletest-build" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}

# libx264, static, 8-bit only, without its assembly (Debian's mingw-w64 setup
# has no nasm) and without its command-line program; its threads are the
# platform's own, so it needs no pthread library.
build_x264() {
  unpack_source "$1" "$2" "$deps/src/x264"
  cd "$deps/src/x264"
  CC=$triplet-gcc-posix AR=$triplet-gcc-ar-posix RANLIB=$triplet-gcc-ranlib-posix \
    ./configure --prefix="$prefix" --host=$triplet --cross-prefix=$triplet- \
    --enable-static --disable-cli --disable-asm --disable-opencl --enable-win32thread \
    --bit-depth=8 --enable-strip
  make -j"$jobs"
  make install-lib-static
}

# libx265, static, 8-bit only (Debian's package builds three depths; one is
# enough here), without assembly or its command-line program.
build_x265() {
  unpack_source "$1" "$2" "$deps/src/x265"
  cmake_dependency "$deps/src/x265/source" "$deps/src/x265/build" \
    -DENABLE_ASSEMBLY=OFF -DENABLE_SHARED=OFF -DENABLE_CLI=OFF -DENABLE_LIBNUMA=OFF \
    -DENABLE_HDR10_PLUS=OFF -DHIGH_BIT_DEPTH=OFF -DENABLE_PIC=OFF
}

# FFmpeg, static, with its libraries and, of its components, what the plug-in,
# the platform's stand-in transforms and the encode command use: the parsers
# the tests use, the AAC encoder and libx264 and libx265 for the transforms,
# and for the encode command the mp4 and Matroska muxers and demuxers, the
# decoders of what they usually hold, and the file protocol. No programs, no
# documentation, no other external library.
build_ffmpeg() {
  unpack_source "$1" "$2" "$deps/src/ffmpeg"
  cd "$deps/src/ffmpeg"
  PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH="" \
  ./configure --prefix="$prefix" --target-os=mingw32 --arch=x86_64 --cross-prefix=$triplet- \
    --cc=$triplet-gcc-posix --cxx=$triplet-g++-posix --pkg-config=pkg-config --pkg-config-flags=--static \
    --enable-static --disable-shared \
    --disable-autodetect --enable-w32threads --disable-x86asm --disable-debug \
    --disable-programs --disable-doc --disable-network \
    --disable-avdevice --disable-avfilter --disable-postproc \
    --enable-gpl --enable-libx264 --enable-libx265 \
    --disable-everything --enable-parser=h264,hevc,aac \
    --enable-encoder=aac,libx264,libx265 \
    --enable-muxer=mp4,mov,matroska --enable-demuxer=mov,matroska \
    --enable-decoder=h264,hevc,aac,mpeg4,mjpeg,png,pcm_s16le,pcm_s24le,pcm_f32le,flac,opus,vorbis \
    --enable-protocol=file
  make -j"$jobs"
  make install
}

# Boost.Thread, static; the rest of Boost is headers only, and those are the
# Linux package's own (the same Boost version, platform-neutral).
build_boost_thread() {
  local src tarball=$downloads/${1}_${2%%-*}.orig.tar.xz
  src=$deps/src/boost-thread
  rm -rf "$src" && mkdir -p "$src/obj"
  # Only the thread library's sources from the large Boost tarball; Debian's
  # patches do not touch them.
  tar -xJf "$tarball" -C "$src" --strip-components=1 --wildcards 'boost/libs/thread/src/*'
  local flags=(-std=c++20 -O2 -isystem "$prefix/include" -DBOOST_THREAD_BUILD_LIB=1 -DBOOST_THREAD_USE_LIB=1)
  local pids=()
  for file in future win32/thread win32/thread_primitives win32/tss_dll win32/tss_pe; do
    $triplet-g++-posix "${flags[@]}" -c "$src/libs/thread/src/$file.cpp" -o "$src/obj/${file//\//_}.o" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid"; done
  rm -f "$prefix/lib/libboost_thread.a"
  $triplet-gcc-ar-posix rcs "$prefix/lib/libboost_thread.a" "$src"/obj/*.o
}

# Boost's headers, linked in (not copied: they are 150 MB).
[[ -d /usr/include/boost ]] || fail "Boost headers missing (/usr/include/boost; scripts/setup.sh installs libboost1.81-dev)"
ln -sfn /usr/include/boost "$prefix/include/boost"

# FFmpeg links libx264 and libx265, so it is configured after them, and
# built again when either is.
video_encoders_then_ffmpeg() {
  local pids=() failed=0
  dependency x264 build_x264 x264 & pids+=($!)
  dependency x265 build_x265 x265 & pids+=($!)
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  [[ $failed == 0 ]] || return 1
  dependency ffmpeg build_ffmpeg ffmpeg x264 x265
}

# Those three chains in parallel with the rest; FFmpeg takes longest.
start=$SECONDS
pids=()
video_encoders_then_ffmpeg & pids+=($!)
dependency glog build_glog google-glog & pids+=($!)
dependency googletest build_googletest "" & pids+=($!)
dependency boost-thread build_boost_thread boost1.81 & pids+=($!)
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
[[ $failed == 0 ]] || exit 1
(( SECONDS - start > 2 )) && echo "build-windows: dependencies ready in $((SECONDS - start)) s"

# The plug-in, its tests and the host test program. The toolchain's flags
# are read at the first configuration only: a changed toolchain file starts
# the configuration afresh.
toolchain_id=$(sha1sum "$toolchain" | cut -c1-12)
if [[ "$(cat "$out/build/toolchain-id" 2>/dev/null)" != "$toolchain_id" ]]; then
  rm -rf "$out/build/CMakeCache.txt" "$out/build/CMakeFiles"
fi
cmake -S . -B "$out/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTARNEL_WINDOWS_PREFIX="$prefix" >/dev/null
echo "$toolchain_id" >"$out/build/toolchain-id"
cmake --build "$out/build" -j"$jobs"
