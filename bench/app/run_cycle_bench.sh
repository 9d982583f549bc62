#!/usr/bin/env bash
# Runs the program offscreen against the scanner emulator (an M7 streaming at
# a real scanner's pace, 10 Hz and 4000 points a second) through many link
# cycles and reports its memory (see bench/app/CycleBench.cpp): N connect /
# disconnect cycles and N frequency changes, each followed by a reconnect, in
# one run; then N cable pulls (port error, message box, driver object
# replaced, scanner plugged back in) in another. Every 20 cycles it prints the
# resident memory and the heap in use, and their growth per cycle after the
# warm-up (the first half of each series): about 0 when nothing leaks.
# What fills up through the cycles is Qt's pixmap cache; these runs limit it
# to PIXMAP_CACHE_KIB (default 1024) so that it is full within the warm-up.
# PIXMAP_CACHE_KIB=0 leaves Qt's default (10 MiB), which the program uses: the
# same plateau then comes after a few hundred cycles.
#   bench/app/run_cycle_bench.sh [CYCLES]   (default 200; about 2 s a cycle)
#   EVERY=5 PROFILER="heaptrack" bench/app/run_cycle_bench.sh 30
# Not part of CI.
set -euo pipefail
cd "$(dirname "$0")/../.."

CYCLES=${1:-200}
EVERY=${EVERY:-20}
PIXMAP_CACHE_KIB=${PIXMAP_CACHE_KIB:-1024}

cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "${JOBS:-$(nproc)}" --target cycle_bench scanner-emulator

WORK=$(mktemp -d)
EMULATOR_PID=""
stop_emulator() {
  if [ -n "$EMULATOR_PID" ]; then kill "$EMULATOR_PID" 2>/dev/null || true; wait "$EMULATOR_PID" 2>/dev/null || true; fi
  EMULATOR_PID=""
}
cleanup() {
  stop_emulator
  rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

# run NAME SERIES: against an emulator process, except for the pull series,
# which plugs its own scanner in and out.
run() {
  local name=$1 series=$2
  local port="$WORK/$name"
  if [ "$series" != pull ]; then
    ./build/emulator/scanner-emulator --model M7 --real-time --link "$port" > /dev/null &
    EMULATOR_PID=$!
    for _ in $(seq 50); do [ -e "$port" ] && break; sleep 0.1; done
    [ -e "$port" ] || { echo "the scanner emulator did not start" >&2; exit 1; }
  fi
  # shellcheck disable=SC2086
  QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$WORK/config-$name" KALMERO_EXTRA_PORTS="$port" \
    ${PROFILER:-} ./build/bench/app/cycle_bench --port "$port" --series "$series" --cycles "$CYCLES" \
    --every "$EVERY" --pixmap-cache-kib "$PIXMAP_CACHE_KIB" 2> "$WORK/$name.log" \
    || { echo "cycle_bench failed:" >&2; grep -v '^hz:\|^driver progress' "$WORK/$name.log" | tail -20 >&2; exit 1; }
  stop_emulator
}

echo "M7 at 10 Hz, 4000 Hz, 230400 baud"
run scanner0 link,frequency
run scanner1 pull
