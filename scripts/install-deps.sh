#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing Mavroscope needs.
# Idempotent: when everything is present it does nothing and prints nothing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config lld time bc
  qtbase5-dev qtbase5-dev-tools libqt5opengl5-dev libqt5svg5-dev
  qtscript5-dev libqt5xmlpatterns5-dev qttools5-dev-tools
  libboost-dev libboost-thread-dev libboost-system-dev libboost-date-time-dev
  libssl-dev libkdtree++-dev libnanoflann-dev libeigen3-dev libmeshoptimizer-dev libassimp-dev libarchive-dev zlib1g-dev
  libglu1-mesa-dev libgl1-mesa-dri fonts-liberation poppler-utils librsvg2-bin
  xvfb xauth libxcb1-dev
  openssl python3
  dbus avahi-daemon libavahi-compat-libdnssd1
  clang libclang-rt-14-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev ffmpeg
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
