#!/usr/bin/env bash
# Not run by CI: builds the window, vorlen.exe, for 64-bit Windows. Qt's base module is
# cross-built from Debian's source once into a cache folder (VORLEN_QT_CACHE, default
# build-windows/qt; about 6 minutes on 15 cores, 30 on 2), then the project against it into
# build-windows-gui/, and everything a Windows machine needs to run it is gathered in
# build-windows-gui/dist/: vorlen.exe, vorlen-cli.exe, plugins\irvane.dll, Qt's and the compiler's
# runtime DLLs and Qt's Windows platform plug-in. Try it with `xvfb-run wine dist/vorlen.exe`.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
cache="${VORLEN_QT_CACHE:-$root/build-windows/qt}"
mkdir -p "$cache"
cache="$(cd "$cache" && pwd)"
qt="$cache/qt6-mingw"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
jobs="$(nproc)"
host=(-DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)
export VORLEN_WIN_QT="$qt"

bash scripts/install-deps.sh
bash scripts/install-deps.sh windows
bash scripts/windows-deps.sh

if [ ! -f "$qt/lib/cmake/Qt6/Qt6Config.cmake" ]; then
  mkdir -p "$cache/src"
  src="$(find "$cache/src" -maxdepth 1 -type d -name 'qt6-base-*' -print -quit)"
  if [ -z "$src" ]; then
    bash scripts/windows-deps.sh >/dev/null # adds the source lines when they are missing
    (cd "$cache/src" && apt-get source -qq qt6-base >/dev/null 2>&1)
    src="$(find "$cache/src" -maxdepth 1 -type d -name 'qt6-base-*' -print -quit)"
  fi
  # Core, Gui, Widgets and Test with Qt's own copies of zlib, PCRE2, FreeType, HarfBuzz and
  # libpng; the host's moc, rcc and uic of the same version. Tablet events do not build with
  # this compiler; OpenGL comes from the system's opengl32.
  cmake -S "$src" -B "$cache/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" "${host[@]}" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$qt" -DBUILD_SHARED_LIBS=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_tabletevent=OFF -DINPUT_opengl=desktop -DFEATURE_vulkan=OFF -DFEATURE_dbus=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF \
    -DFEATURE_xml=OFF >"$cache/configure.log" 2>&1 || { tail -40 "$cache/configure.log"; exit 1; }
  cmake --build "$cache/build" -j"$jobs"
  cmake --install "$cache/build" >/dev/null
fi

cmake -S . -B build-windows-gui -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" "${host[@]}" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$qt" -DVORLEN_GUI=ON -DVORLEN_TESTS=OFF \
  -DVORLEN_BENCH=OFF -DVORLEN_WERROR=ON >/dev/null
cmake --build build-windows-gui -j"$jobs"

dist=build-windows-gui/dist
rm -rf "$dist"
mkdir -p "$dist/plugins" "$dist/platforms" "$dist/styles"
cp build-windows-gui/vorlen.exe build-windows-gui/vorlen-cli.exe "$dist/"
cp build-windows-gui/plugins/irvane.dll "$dist/plugins/"
# OpenGL and OpenGLWidgets (the mesh preview) come with Qt's base built for desktop OpenGL.
cp "$qt"/bin/Qt6Core.dll "$qt"/bin/Qt6Gui.dll "$qt"/bin/Qt6Widgets.dll "$qt"/bin/Qt6OpenGL.dll \
  "$qt"/bin/Qt6OpenGLWidgets.dll "$dist/"
cp "$qt"/plugins/platforms/qwindows.dll "$dist/platforms/"
cp "$qt"/plugins/styles/*.dll "$dist/styles/" 2>/dev/null || true
gcc_dir="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")"
for dll in libstdc++-6.dll libgcc_s_seh-1.dll; do cp "$gcc_dir/$dll" "$dist/"; done
cp /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll "$dist/"
echo "vorlen.exe and what it needs: $dist"
