#!/usr/bin/env bash
# Cross-builds for Windows (scripts/build-windows.sh) and runs the result under
# Wine: the platform-neutral test suites, which must hold the same cases as
# their Linux builds, the host test program and the encode command, whose
# video and files FFmpeg on Linux then decodes (tests/Windows/check-*.sh).
#   ./scripts/test-windows.sh              Linux suites to compare with in build/
#   TARNEL_BUILD_DIR=dir                   ... in dir
#   TARNEL_WINDOWS_DIR=dir                 the Windows build in dir (build-windows/)
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${TARNEL_WINDOWS_DIR:-build-windows}")
linux=${TARNEL_BUILD_DIR:-build}

./scripts/build-windows.sh

# Wine with its own prefix in the build folder, headless and never asking:
# no display, no debug channels, no offer to install Mono or Gecko.
export WINEPREFIX=$out/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
command -v wine >/dev/null || { echo "test-windows: wine is missing (scripts/setup.sh installs it)"; exit 1; }
# Wine's server outlives its last program by a few seconds: wait for it, so
# that nothing of Wine is left running, and stop it if it hangs on.
stop_wine() { timeout 60 wineserver -w 2>/dev/null || wineserver -k 2>/dev/null || true; }
trap stop_wine EXIT
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  start=$SECONDS
  timeout 300 wine wineboot --init </dev/null >/dev/null 2>&1 ||
    { rm -rf "$WINEPREFIX"; echo "test-windows: wineboot could not create $WINEPREFIX"; exit 1; }
  stop_wine
  echo "test-windows: Wine prefix made in $((SECONDS - start)) s"
fi

# The full case names, sorted: registration order follows the link order,
# and a parameter's printed value may hold addresses.
cases() {
  "$@" --gtest_list_tests </dev/null 2>/dev/null | tr -d '\r' |
    awk '/^Running main\(\)/ { next } /^[^ ]/ { suite = $1; next } { print suite $1 }' | sort
}

# Every Windows suite lists the cases its Linux build lists.
for exe in "$out"/build/bin/*Tests.exe; do
  name=$(basename "$exe" .exe)
  native=$(find "$linux/tests" -name "$name" -type f -executable | head -1)
  [[ -n "$native" ]] || { echo "test-windows: $name has no Linux build in $linux/tests"; exit 1; }
  if ! diff <(cases "$native") <(cases wine "$exe") >"$out/cases.diff"; then
    echo "test-windows: $name does not hold the same cases under Wine as on Linux (< Linux, > Wine):"
    cat "$out/cases.diff"
    exit 1
  fi
done

ctest --test-dir "$out/build" --output-on-failure -j"$(nproc)"
