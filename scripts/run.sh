#!/usr/bin/env bash
# Sets everything up, builds, and runs the program.
#   scripts/run.sh                       against the scanner emulator (model M7;
#                                        MODEL=R5 etc. for another), which is
#                                        offered in the start dialog and stopped
#                                        when the program ends
#   scripts/run.sh --port /dev/ttyUSB0   against a real scanner on that port
#   JOBS   build jobs (default: the number of processors)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

PORT=""
if [ "${1:-}" = "--port" ]; then
  PORT=${2:?"--port needs a device path"}
fi

bash scripts/setup.sh
cmake -S "$ROOT" -B build -G Ninja >/dev/null
# The update-server stand-in too, for runs against a local update server.
cmake --build build -j "${JOBS:-$(nproc)}" --target Orvilune scanner-emulator update-server

EMULATOR_PID=""
cleanup() {
  if [ -n "$EMULATOR_PID" ]; then kill "$EMULATOR_PID" 2>/dev/null || true; wait "$EMULATOR_PID" 2>/dev/null || true; fi
}
trap cleanup EXIT INT TERM

if [ -z "$PORT" ]; then
  PORT="${TMPDIR:-/tmp}/orvilune-scanner0"
  ./build/emulator/scanner-emulator --model "${MODEL:-M7}" --real-time --link "$PORT" > /dev/null &
  EMULATOR_PID=$!
  for _ in $(seq 50); do [ -e "$PORT" ] && break; sleep 0.1; done
  [ -e "$PORT" ] || { echo "the scanner emulator did not start" >&2; exit 1; }
  echo "scanner emulator (${MODEL:-M7}) on $PORT"
fi

# The system's port list leaves out pseudo-terminals and names ports only by
# their device names; the first variable puts the chosen port at the top of
# the start dialog's list. The second makes the emulator's model the one
# selected on a first run (later runs start with the stored choices).
MODEL_CHOICE=""
[ -n "$EMULATOR_PID" ] && MODEL_CHOICE="${MODEL:-M7}"
status=0
KALMERO_EXTRA_PORTS="$PORT" KALMERO_DEFAULT_MODEL="$MODEL_CHOICE" ./build/app/Orvilune || status=$?
exit "$status"
