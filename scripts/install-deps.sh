#!/usr/bin/env bash
# Installs what building and testing need, from Debian's packages; as root or through sudo.
# Also makes the de_DE.UTF-8 locale, under which the tests check that numbers keep their ".".
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config python3
  qt6-base-dev libqt6opengl6-dev libgl1-mesa-dri liblzo2-dev libxcb1-dev libgtest-dev libgmock-dev
  clang libclang-rt-14-dev
  xvfb xauth imagemagick assimp-utils locales libsquish-dev libspng-dev zlib1g-dev libpng-dev
  file desktop-file-utils groff-base
  openbox xdotool x11-utils xclip
)
# The Windows build and its tests under Wine (scripts/test-windows.sh): `install-deps.sh windows`.
if [ "${1:-}" = windows ]; then
  packages=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
    wine wine64 dpkg-dev cmake ninja-build pkg-config python3 googletest xvfb xauth nsis libz-mingw-w64-dev
  )
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
# The glTF Validator of the tests runs on node; a node that came with its own npm is kept.
if [ "${1:-}" != windows ] && { ! command -v node >/dev/null || ! command -v npm >/dev/null; }; then
  echo "installing: nodejs npm"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null
fi
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "making the de_DE.UTF-8 locale"
  $sudo localedef -i de_DE -c -f UTF-8 de_DE.UTF-8
fi
