#!/usr/bin/env bash
# Sets everything up, builds, starts the scanner emulator and runs the program
# against it.
#   scripts/run.sh                 emulated M7 scanner (MODEL=R5 etc. to change)
#   scripts/run.sh --port /dev/ttyUSB0   a real scanner instead of the emulator
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

PORT=""
if [ "${1:-}" = "--port" ]; then
  PORT=${2:?"--port needs a device path"}
fi

bash scripts/setup.sh
cmake -S "$ROOT" -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)"

EMULATOR_PID=""
cleanup() {
  if [ -n "$EMULATOR_PID" ]; then kill "$EMULATOR_PID" 2>/dev/null || true; wait "$EMULATOR_PID" 2>/dev/null || true; fi
}
trap cleanup EXIT INT TERM

if [ -z "$PORT" ]; then
  PORT="${TMPDIR:-/tmp}/orvilune-scanner0"
  ./build/emulator/scanner-emulator --model "${MODEL:-M7}" --link "$PORT" > /dev/null &
  EMULATOR_PID=$!
  for _ in $(seq 50); do [ -e "$PORT" ] && break; sleep 0.1; done
  echo "scanner emulator (${MODEL:-M7}) on $PORT"
fi

PROGRAM=./build/app/Orvilune
if [ ! -x "$PROGRAM" ]; then
  echo "The viewer is not built yet; the emulator keeps running until Ctrl-C."
  wait "$EMULATOR_PID"
  exit 0
fi
KALMERO_EXTRA_PORTS="$PORT" "$PROGRAM"
