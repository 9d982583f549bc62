#!/usr/bin/env bash
# Runs the program offscreen against the scanner emulator (an M7, which the
# program drives at 230400 baud, streaming at a real scanner's pace: 10 Hz,
# 4000 points per second) and reports its CPU use, its memory over the run and
# the time from each revolution's hand-over to its drawing.
#   bench/app/run_window_bench.sh [SECONDS]     default 600; 60 for a short run
# Not part of CI.
set -euo pipefail
cd "$(dirname "$0")/../.."
SECONDS_TO_RUN=${1:-600}

cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "${JOBS:-8}" --target window_bench scanner-emulator

WORK=$(mktemp -d)
EMULATOR_PID=""
cleanup() {
  if [ -n "$EMULATOR_PID" ]; then kill "$EMULATOR_PID" 2>/dev/null || true; wait "$EMULATOR_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

PORT="$WORK/scanner0"
./build/emulator/scanner-emulator --model M7 --real-time --link "$PORT" > /dev/null &
EMULATOR_PID=$!
for _ in $(seq 50); do [ -e "$PORT" ] && break; sleep 0.1; done
[ -e "$PORT" ] || { echo "the scanner emulator did not start" >&2; exit 1; }

QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$WORK/config" KALMERO_EXTRA_PORTS="$PORT" \
  ./build/bench/app/window_bench --port "$PORT" --seconds "$SECONDS_TO_RUN" 2> "$WORK/stderr.log" \
  || { echo "window_bench failed:" >&2; grep -v '^hz:\|^driver progress' "$WORK/stderr.log" | tail -20 >&2; exit 1; }
