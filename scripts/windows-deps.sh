#!/usr/bin/env bash
# Cross-builds the libraries the Windows build links and Debian ships no mingw build of: liblzo2,
# libsquish and libspng (from Debian's source packages; libspng over Debian's mingw zlib) and
# googletest (from /usr/src/googletest), as static libraries, into DEST (default
# build-windows/deps). A second run with all in place does nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
dest="${1:-$root/build-windows/deps}"
mkdir -p "$dest"
dest="$(cd "$dest" && pwd)"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
work="$dest/src"
jobs="$(nproc)"

# Debian's source of PACKAGE unpacked into $work (once); prints its folder, named PREFIX-VERSION.
debian_source() {
  local package="$1" prefix="$2"
  mkdir -p "$work"
  if [ -z "$(find "$work" -maxdepth 1 -type d -name "$prefix-*" -print -quit)" ]; then
    # Source lines for the suites the machine installs from, so that the source matches.
    if ! apt-get source --print-uris "$package" >/dev/null 2>&1; then
      local sudo=""
      [ "$(id -u)" -eq 0 ] || sudo="sudo"
      for f in /etc/apt/sources.list.d/*.sources; do
        grep -q '^Types: deb$' "$f" || continue
        sed 's/^Types: deb$/Types: deb-src/' "$f" | $sudo tee "/etc/apt/sources.list.d/src-$(basename "$f")" >/dev/null
      done
      $sudo apt-get update -qq
    fi
    (cd "$work" && apt-get source -qq "$package" >/dev/null 2>&1)
  fi
  find "$work" -maxdepth 1 -type d -name "$prefix-*" -print -quit
}

if [ ! -f "$dest/lib/liblzo2.a" ]; then
  src="$(debian_source lzo2 lzo2)"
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

# libsquish without OpenMP: the plug-in shares a texture's blocks out over threads of its own.
if [ ! -f "$dest/lib/libsquish.a" ]; then
  src="$(debian_source libsquish libsquish)"
  cmake -S "$src" -B "$work/squish-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBUILD_SQUISH_WITH_OPENMP=OFF \
    -DBUILD_SQUISH_WITH_SSE2=ON -DBUILD_SQUISH_EXTRA=OFF >/dev/null
  cmake --build "$work/squish-build" -j"$jobs" --target squish >/dev/null
  mkdir -p "$dest/lib" "$dest/include"
  cp "$work/squish-build/libsquish.a" "$dest/lib/"
  cp "$src/squish.h" "$dest/include/"
fi

# libspng's one source file, over the static zlib of Debian's libz-mingw-w64-dev, which is copied
# beside it so that -lz finds it before the system's import library.
if [ ! -f "$dest/lib/libspng.a" ]; then
  src="$(debian_source libspng libspng)"
  mkdir -p "$work/spng-build" "$dest/lib" "$dest/include"
  x86_64-w64-mingw32-gcc-posix -O2 -DSPNG_STATIC -c "$src/spng/spng.c" -o "$work/spng-build/spng.o"
  x86_64-w64-mingw32-ar rcs "$dest/lib/libspng.a" "$work/spng-build/spng.o"
  cp "$src/spng/spng.h" "$dest/include/"
  cp /usr/x86_64-w64-mingw32/lib/libz.a "$dest/lib/libz.a"
fi
if [ ! -f "$dest/lib/pkgconfig/spng.pc" ]; then
  mkdir -p "$dest/lib/pkgconfig"
  cat >"$dest/lib/pkgconfig/spng.pc" <<EOF
prefix=\${pcfiledir}/../..
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: spng
Description: PNG decoding and encoding library
Version: 0.7.3
Libs: -L\${libdir} -lspng -lz
Cflags: -I\${includedir} -DSPNG_STATIC
EOF
fi

if [ ! -f "$dest/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S /usr/src/googletest -B "$work/gtest-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$dest" -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$work/gtest-build" -j"$jobs" >/dev/null
  cmake --install "$work/gtest-build" >/dev/null
fi
