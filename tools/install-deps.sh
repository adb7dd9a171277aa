#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need; quick when all are there.
set -euo pipefail
pkgs=(cmake g++ pkg-config libgtest-dev libbenchmark-dev
  libsdl1.2-dev libsdl-image1.2-dev libsdl-mixer1.2-dev libsmpeg-dev
  libsndfile1-dev libsoxr-dev
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri libx11-dev xvfb xauth
  xdotool x11-apps
  clang libclang-rt-14-dev)
missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# SMPEG decodes no frames under the SDL 1.2 compatibility library: insist on the classic one.
if dpkg-query -W -f='${Status}' libsdl1.2-compat-dev 2>/dev/null | grep -q 'install ok installed'; then
  missing+=(libsdl1.2debian libsdl1.2-compat-dev- libsdl1.2-compat-shim-)
fi
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}" >&2
"${sudo[@]}" apt-get update -q >&2
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
