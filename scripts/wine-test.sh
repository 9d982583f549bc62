#!/usr/bin/env bash
# The Windows half: builds the device layer, its portable tests and the
# Windows serial probe with mingw-w64 (build-mingw/, cmake/mingw-w64.cmake)
# and runs them under wine in a headless prefix of their own:
#   1. the portable device tests, through ctest in build-mingw/;
#   2. the serial tests against the scanner emulator (ctest label "wine" of
#      the Linux build in build/, which this builds first).
# Usage: scripts/wine-test.sh   (scripts/test.sh runs it without --quick)
#   JOBS   build jobs and tests run at once (default: the number of processors)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
JOBS=${JOBS:-$(nproc)}

bash scripts/setup.sh --windows

cmake -S "$ROOT" -B build -G Ninja >/dev/null
cmake --build build -j "$JOBS" --target wine_serial_test pty_modem_lines
cmake -S "$ROOT" -B build-mingw -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" >/dev/null
cmake --build build-mingw -j "$JOBS"

export WINEPREFIX="$ROOT/build-mingw/wine-prefix"
export WINEDEBUG=-all
# No Mono or Gecko installers, no windows: the prefix stays headless.
export WINEDLLOVERRIDES="mscoree,mshtml="
export ORVILUNE_WINDOWS_PROBE="$ROOT/build-mingw/tests/windows/windows-serial-probe.exe"

# Wine's background processes would otherwise hold ctest's output pipe: start
# the server and the prefix's services first, detached from it, and stop
# them at the end whatever happens.
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1
fi
wineserver -k >/dev/null 2>&1 || true
wineserver -p >/dev/null 2>&1
wine wineboot >/dev/null 2>&1

# Now and then a fresh prefix lets a wine process end at once, before the
# test's own code runs (no output at all); such a test is run once more. The
# same tests run natively without a second chance, so a test of their own
# that fails now and then still shows there.
ctest --test-dir build-mingw --output-on-failure -j "$JOBS" --timeout 300 --repeat until-pass:2
ctest --test-dir build --output-on-failure -j "$JOBS" --timeout 300 -L wine
