#!/usr/bin/env bash
# Installs the Debian packages that building and testing need. Quiet and quick
# when everything is already there; safe to run any number of times.
# Usage: scripts/setup.sh [--windows]   (--windows adds the mingw-w64 cross
# compiler and wine, for scripts/wine-test.sh)
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qtbase5-dev libqt5serialport5-dev libqwt-qt5-dev
  qttools5-dev-tools qttools5-dev qttranslations5-l10n
  xvfb xauth
  # Chinese, the default language, needs a font with its characters; Debian
  # has none by default. This one covers GBK in 5 MB (Noto CJK takes 90 MB).
  fonts-wqy-microhei
)
if [ "${1:-}" = "--windows" ]; then
  PACKAGES+=(g++-mingw-w64-x86-64-posix wine wine64)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
