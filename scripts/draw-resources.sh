#!/usr/bin/env bash
# Redraws the images under resources/ with the program in resources/painter.
# Run it after changing the artwork there, then commit the PNGs.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target resource-painter
./build/resources/painter/resource-painter resources
