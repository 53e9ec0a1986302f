#!/usr/bin/env bash
# Installs every Debian package that the build, the data tools and the tests
# need. Safe to run again: it installs only what is missing.
set -euo pipefail
pkgs=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-dev
  libsdl2-dev libode-dev libpng-dev zlib1g-dev libgl-dev libegl-dev
  libgl1-mesa-dri libegl-mesa0 mesa-utils
  libgtest-dev libgmock-dev
  libfreetype-dev fonts-dejavu-core
  xvfb gzip netpbm imagemagick python3 sox povray
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
