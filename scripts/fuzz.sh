#!/usr/bin/env bash
# Builds the scan-path fuzz target with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer and runs it from the committed seed corpus.
# The corpus is copied first, so the committed one never grows. Inputs may
# use the whole 3 KiB at once (-len_control=0): a packet alone can be 775 bytes.
# Exits non-zero on any crash, leak, sanitizer report or time-out.
#   FUZZ_SECONDS   how long to fuzz (default 60)
#   FUZZ_BUILD_DIR build directory (default build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
SECONDS_TO_RUN=${FUZZ_SECONDS:-60}
BUILD=${FUZZ_BUILD_DIR:-build-fuzz}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DORVILUNE_WITH_GUI=OFF -DORVILUNE_WITH_BENCH=OFF \
  -DORVILUNE_SANITIZE=address,undefined -DORVILUNE_FUZZ=ON >/dev/null
cmake --build "$BUILD" --target scan_fuzz -j "$(nproc)"

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cp -r "$ROOT/tests/device/fuzz/corpus" "$WORK/corpus"
ARTIFACTS="$BUILD/fuzz-artifacts"
mkdir -p "$ARTIFACTS"
LOG="$BUILD/scan_fuzz.log"

echo "fuzz: scan_fuzz for ${SECONDS_TO_RUN} s (log: $LOG)"
status=0
UBSAN_OPTIONS=print_stacktrace=1 "$BUILD/tests/device/fuzz/scan_fuzz" \
  -max_total_time="$SECONDS_TO_RUN" -max_len=3072 -len_control=0 -timeout=10 -print_final_stats=1 \
  -artifact_prefix="$ARTIFACTS/" "$WORK/corpus" >"$LOG" 2>&1 || status=$?

grep -E '^(stat::number_of_executed_units|stat::average_exec_per_sec|stat::peak_rss_mb)' "$LOG" || true
grep -E '^#[0-9]+ +DONE' "$LOG" | tail -n 1 || true
if [ "$status" -ne 0 ]; then
  tail -n 80 "$LOG"
  echo "fuzz: scan_fuzz FAILED (exit $status); reproduce with:"
  echo "  $BUILD/tests/device/fuzz/scan_fuzz $ARTIFACTS/<crash-file>"
  exit "$status"
fi
echo "fuzz: scan_fuzz ran clean"
