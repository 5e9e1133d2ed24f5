#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Safe to run again:
# it only calls apt-get when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git lld
  # The test build's compiler and its sanitizer runtimes.
  clang libclang-rt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  liblua5.1-0-dev zlib1g-dev libpugixml-dev libbullet-dev
  libsdl2-dev libepoxy-dev libegl-dev libgl1-mesa-dri libegl-mesa0
  libfreetype-dev fonts-dejavu-core libopenal-dev libvorbis-dev libsndfile1-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libstb-dev
  # The tests of the window on an X server of their own: Xvfb, xwininfo and
  # Xlib to read the window back, xdotool to press keys in it.
  xvfb x11-utils libx11-dev xdotool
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
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
if ! $SUDO apt-get install -y --no-install-recommends "${missing[@]}"; then
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
