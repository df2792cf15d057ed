#!/usr/bin/env bash
# Cross-builds the libraries the Windows build links and Debian ships no mingw build of: liblzo2
# (from Debian's source package) and googletest (from /usr/src/googletest), as static libraries,
# into DEST (default build-windows/deps). A second run with both in place does nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
dest="${1:-$root/build-windows/deps}"
mkdir -p "$dest"
dest="$(cd "$dest" && pwd)"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
work="$dest/src"
jobs="$(nproc)"

if [ ! -f "$dest/lib/liblzo2.a" ]; then
  mkdir -p "$work"
  if [ -z "$(find "$work" -maxdepth 1 -type d -name 'lzo2-*' -print -quit)" ]; then
    # Source lines for the suites the machine installs from, so that the source matches.
    if ! apt-get source --print-uris lzo2 >/dev/null 2>&1; then
      sudo=""
      [ "$(id -u)" -eq 0 ] || sudo="sudo"
      for f in /etc/apt/sources.list.d/*.sources; do
        grep -q '^Types: deb$' "$f" || continue
        sed 's/^Types: deb$/Types: deb-src/' "$f" | $sudo tee "/etc/apt/sources.list.d/src-$(basename "$f")" >/dev/null
      done
      $sudo apt-get update -qq
    fi
    (cd "$work" && apt-get source -qq lzo2 >/dev/null 2>&1)
  fi
  src="$(find "$work" -maxdepth 1 -type d -name 'lzo2-*' -print -quit)"
  cmake -S "$src" -B "$work/lzo-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$dest" \
    -DENABLE_STATIC=ON -DENABLE_SHARED=OFF -DCMAKE_POLICY_DEFAULT_CMP0069=NEW >/dev/null
  cmake --build "$work/lzo-build" -j"$jobs" --target lzo_static_lib >/dev/null
  mkdir -p "$dest/lib/pkgconfig" "$dest/include/lzo"
  cp "$work/lzo-build/liblzo2.a" "$dest/lib/"
  cp "$src"/include/lzo/*.h "$dest/include/lzo/"
fi
if [ ! -f "$dest/lib/pkgconfig/lzo2.pc" ]; then
  mkdir -p "$dest/lib/pkgconfig"
  # The same layout as Debian's own lzo2.pc: the include path points into include/lzo.
  cat >"$dest/lib/pkgconfig/lzo2.pc" <<EOF
prefix=\${pcfiledir}/../..
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: lzo2
Description: LZO - a real-time data compression library
Version: 2.10
Libs: -L\${libdir} -llzo2
Cflags: -I\${includedir}/lzo
EOF
fi

if [ ! -f "$dest/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S /usr/src/googletest -B "$work/gtest-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$dest" -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$work/gtest-build" -j"$jobs" >/dev/null
  cmake --install "$work/gtest-build" >/dev/null
fi
