#!/usr/bin/env bash
# Runs the program offscreen against the scanner emulator (an M7, which the
# program drives at 230400 baud, streaming at a real scanner's pace: 10 Hz and
# the chosen sampling rate) and reports its CPU use, its memory over the run
# and the time from each revolution's hand-over to its drawing.
#   bench/app/run_window_bench.sh [--rate HZ] [--stall] [SECONDS]
#     --rate   the M7's sampling rate: 4000 (default), 8000 or 9000 (its fastest)
#     --stall  the frequency control keeps stepping inside the stream, which
#              falls silent for 6 s about 14 s after it starts (a stalled
#              motor); reports the longest gap in the GUI thread's event
#              handling (goal: no more than one poll interval, 100 ms)
#     SECONDS  default 600 (30 with --stall); 60 for a short run
# Goal: at most 1 % of one core at 9000 Hz (printed as x_goal, >= 1 meets it).
# Not part of CI.
set -euo pipefail
cd "$(dirname "$0")/../.."

RATE=4000
SECONDS_TO_RUN=""
STALL=0
while [ $# -gt 0 ]; do
  case "$1" in
    --rate) RATE=${2:?--rate needs a value}; shift 2 ;;
    --stall) STALL=1; shift ;;
    *) SECONDS_TO_RUN=$1; shift ;;
  esac
done
case "$RATE" in
  4000) RATE_CODE=0 ;;
  8000) RATE_CODE=1 ;;
  9000) RATE_CODE=2 ;;
  *) echo "--rate: the M7 samples at 4000, 8000 or 9000 Hz" >&2; exit 2 ;;
esac
EMULATOR_FAULTS=()
BENCH_OPTIONS=()
if [ "$STALL" = 1 ]; then
  # About 110 packets a second at 4000 Hz and 10 Hz; three batch time-outs
  # (6 s) are not yet the four after which the program gives the stream up.
  EMULATOR_FAULTS=(--pause-after 1500 --pause-ms 6000)
  BENCH_OPTIONS=(--steps)
  SECONDS_TO_RUN=${SECONDS_TO_RUN:-30}
fi
SECONDS_TO_RUN=${SECONDS_TO_RUN:-600}

cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "${JOBS:-$(nproc)}" --target window_bench scanner-emulator

WORK=$(mktemp -d)
EMULATOR_PID=""
cleanup() {
  if [ -n "$EMULATOR_PID" ]; then kill "$EMULATOR_PID" 2>/dev/null || true; wait "$EMULATOR_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

PORT="$WORK/scanner0"
./build/emulator/scanner-emulator --model M7 --real-time --rate-code "$RATE_CODE" --link "$PORT" \
  ${EMULATOR_FAULTS[@]+"${EMULATOR_FAULTS[@]}"} > /dev/null &
EMULATOR_PID=$!
for _ in $(seq 50); do [ -e "$PORT" ] && break; sleep 0.1; done
[ -e "$PORT" ] || { echo "the scanner emulator did not start" >&2; exit 1; }

echo "M7 at $RATE Hz, 230400 baud"
QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$WORK/config" KALMERO_EXTRA_PORTS="$PORT" \
  ./build/bench/app/window_bench --port "$PORT" --seconds "$SECONDS_TO_RUN" \
  ${BENCH_OPTIONS[@]+"${BENCH_OPTIONS[@]}"} 2> "$WORK/stderr.log" \
  || { echo "window_bench failed:" >&2; grep -v '^hz:\|^driver progress' "$WORK/stderr.log" | tail -20 >&2; exit 1; }
