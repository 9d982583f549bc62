#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer and runs each from its committed seed corpus, all
# at the same time, so the whole run takes about FUZZ_SECONDS:
#   scan_fuzz         the scan stream decoding (tests/device/fuzz)
#   intel_hex_fuzz    the Intel HEX image parser (tests/config/fuzz)
#   module_dump_fuzz  the module parameter dump parser (tests/config/fuzz)
# The corpora are copied first, so the committed ones never grow. Scan inputs
# may use the whole 3 KiB at once (-len_control=0): a packet alone can be 775
# bytes. Exits non-zero on any crash, leak, sanitizer report or time-out.
#   FUZZ_SECONDS   how long each target fuzzes (default 60)
#   FUZZ_BUILD_DIR build directory (default build-fuzz)
#   JOBS           build jobs (default: the number of processors)
# Usage: scripts/fuzz.sh [TARGET...]   (default: all three)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
SECONDS_TO_RUN=${FUZZ_SECONDS:-60}
BUILD=${FUZZ_BUILD_DIR:-build-fuzz}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac

ALL_TARGETS=(scan_fuzz intel_hex_fuzz module_dump_fuzz)
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=("${ALL_TARGETS[@]}")

# Per target: binary (below the build folder), corpus (below the sources),
# extra libFuzzer options.
binary_of() {
  case "$1" in
    scan_fuzz) echo tests/device/fuzz/scan_fuzz ;;
    intel_hex_fuzz|module_dump_fuzz) echo "tests/config/fuzz/$1" ;;
    *) return 1 ;;
  esac
}
corpus_of() {
  case "$1" in
    scan_fuzz) echo tests/device/fuzz/corpus ;;
    intel_hex_fuzz) echo tests/config/fuzz/corpus/intel-hex ;;
    module_dump_fuzz) echo tests/config/fuzz/corpus/module-dump ;;
  esac
}
options_of() {
  case "$1" in
    scan_fuzz) echo "-max_len=3072 -len_control=0" ;;
    *) echo "-max_len=4096" ;;
  esac
}
for target in "${TARGETS[@]}"; do
  binary_of "$target" >/dev/null || { echo "fuzz: unknown target $target (known: ${ALL_TARGETS[*]})"; exit 2; }
done

# The parsers of images and dumps need Qt, so this build has the GUI half;
# only the fuzz targets are built.
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DORVILUNE_WITH_GUI=ON -DORVILUNE_WITH_BENCH=OFF \
  -DORVILUNE_SANITIZE=address,undefined -DORVILUNE_FUZZ=ON >/dev/null
cmake --build "$BUILD" --target "${TARGETS[@]}" -j "${JOBS:-$(nproc)}"

WORK=$(mktemp -d)
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT
ARTIFACTS="$BUILD/fuzz-artifacts"
mkdir -p "$ARTIFACTS"

for target in "${TARGETS[@]}"; do
  cp -r "$ROOT/$(corpus_of "$target")" "$WORK/$target"
  echo "fuzz: $target for ${SECONDS_TO_RUN} s (log: $BUILD/$target.log)"
  # shellcheck disable=SC2046 # the options are separate words
  UBSAN_OPTIONS=print_stacktrace=1 "$BUILD/$(binary_of "$target")" \
    -max_total_time="$SECONDS_TO_RUN" $(options_of "$target") -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$ARTIFACTS/$target-" "$WORK/$target" >"$BUILD/$target.log" 2>&1 &
  PIDS+=($!)
done

failed=0
for i in "${!TARGETS[@]}"; do
  target=${TARGETS[$i]}
  status=0
  wait "${PIDS[$i]}" || status=$?
  LOG="$BUILD/$target.log"
  echo "fuzz: $target:"
  grep -E '^(stat::number_of_executed_units|stat::average_exec_per_sec|stat::peak_rss_mb)' "$LOG" || true
  grep -E '^#[0-9]+[[:space:]]+DONE' "$LOG" | tail -n 1 || true
  if [ "$status" -ne 0 ]; then
    tail -n 80 "$LOG"
    echo "fuzz: $target FAILED (exit $status); reproduce with:"
    echo "  $BUILD/$(binary_of "$target") $ARTIFACTS/$target-<crash-file>"
    failed=1
  else
    echo "fuzz: $target ran clean"
  fi
done
PIDS=()
exit "$failed"
