#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the window need, when they are missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libssl-dev libexpat1-dev libmimalloc-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  qt6-base-dev libqt6serialport6-dev libgl1-mesa-dev
  qt6-translations-l10n
  clang clang-format libclang-rt-14-dev
  xvfb xauth fonts-dejavu-core
  xdotool imagemagick
  python3-hl7
  libzint-dev zbar-tools poppler-utils
  dpkg-dev file systemd desktop-file-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
