#!/usr/bin/env bash
# Sets everything up, builds and runs every test:
#   1. the whole project (GUI tests on Qt's offscreen platform) with ctest;
#   2. the device layer cross-built for Windows and tested under wine
#      (scripts/wine-test.sh);
#   3. everything again with AddressSanitizer and UndefinedBehaviorSanitizer, a
#      minute of fuzzing the scan decoding and the image and dump parsers (side
#      by side), and the threaded tests with ThreadSanitizer.
# Usage: scripts/test.sh [--quick]   (--quick runs only step 1)
#   JOBS   build jobs and tests run at once (default: the number of processors)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
export JOBS=${JOBS:-$(nproc)}

# The full run also needs the cross compiler and wine: one install for both.
if [ "${1:-}" = "--quick" ]; then
  bash scripts/setup.sh
else
  bash scripts/setup.sh --windows
fi

export QT_QPA_PLATFORM=offscreen
# For the ThreadSanitizer build: Qt's own memory accesses through intercepted
# calls (malloc, free, memcpy) are ignored, because its synchronisation is not
# visible to the checker; see tests/sanitizers/tsan.supp for the queued arguments.
export TSAN_OPTIONS="ignore_noninstrumented_modules=1 suppressions=$ROOT/tests/sanitizers/tsan.supp"

configure_and_build() {
  local dir=$1; shift
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

run_ctest() {
  local dir=$1; shift
  ctest --test-dir "$dir" --output-on-failure -j "$JOBS" --timeout 300 "$@"
}

configure_and_build build
run_ctest build

if [ "${1:-}" = "--quick" ]; then
  exit 0
fi

bash scripts/wine-test.sh

# Test discovery runs the binaries at build time, so the leak suppressions
# (Qt's offscreen platform leaks at exit) apply to the build as well.
export LSAN_OPTIONS="suppressions=$ROOT/tests/sanitizers/lsan.supp:print_suppressions=0"
configure_and_build build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DORVILUNE_WITH_BENCH=OFF -DORVILUNE_SANITIZE=address,undefined
run_ctest build-asan

# About a minute of fuzzing (all targets at once) from the committed seeds.
bash scripts/fuzz.sh

configure_and_build build-tsan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DORVILUNE_WITH_BENCH=OFF -DORVILUNE_SANITIZE=thread
run_ctest build-tsan -L threaded
