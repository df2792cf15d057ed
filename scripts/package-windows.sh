#!/usr/bin/env bash
# Makes the Windows downloads and tests them under Wine:
#   build-windows-package/vorlen-VERSION-win64-setup.exe   the installer (NSIS, 64-bit)
#   build-windows-package/vorlen-VERSION-win64.zip         the same files, portable
# Without options: the whole program, the window included (Qt's base is cross-built once by
# scripts/build-windows-gui.sh, which this calls). With --no-window: vorlen-cli.exe and the
# plug-in only, from build-windows/ (the test command's Windows build), into
# build-windows-package/no-window/, so that the test command tests the installer without
# cross-building Qt. Then tests/install/windows_install_test.sh installs, uses and removes it
# in a Wine prefix of its own, and a second build of the same files must give the same file list
# and DLL set. The log and screenshot of that test stay in the output folder's test/.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
window=1
[ "${1:-}" = --no-window ] && window=0

version="${VORLEN_VERSION:-$(sed -n 's/^project(Vorlen VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)}"
[ -n "$version" ] || { echo "package-windows: no version in CMakeLists.txt" >&2; exit 1; }

bash scripts/install-deps.sh windows # NSIS among them

if [ "$window" = 1 ]; then
  bash scripts/build-windows-gui.sh
  build="$root/build-windows-gui"
  out="$root/build-windows-package"
  qt="${VORLEN_QT_CACHE:-$root/build-windows/qt}/qt6-mingw"
else
  if [ ! -f build-windows/vorlen-cli.exe ] || [ ! -f build-windows/plugins/irvane.dll ]; then
    bash scripts/windows-deps.sh
    cmake --preset windows >/dev/null
    cmake --build build-windows -j"$(nproc)" --target vorlen-cli irvane
  fi
  build="$root/build-windows"
  out="$root/build-windows-package/no-window"
  qt=""
fi
mkdir -p "$out"
out="$(cd "$out" && pwd)"

# Every file's time is the commit's, so that two builds of one commit give the same bytes.
epoch="$(git log -1 --format=%ct 2>/dev/null || echo 1700000000)"

python3 scripts/windows_package.py stage --build "$build" --qt "$qt" --window "$window" \
  --version "$version" --epoch "$epoch" --out "$out/stage"
make_installer() {
  local stage="$1" dest="$2" ver="$3"
  local quad
  quad="$(python3 -c 'import sys; p=(sys.argv[1].split(".")+["0"]*4)[:4]; print(".".join(p))' "$ver")"
  local defines=(-DVERSION="$ver" -DVERSION_QUAD="$quad" -DSTAGE="$stage" -DFILES="$stage.files.nsh"
    -DUNFILES="$stage.unfiles.nsh" -DOUTFILE="$dest")
  [ "$window" = 1 ] && defines+=(-DWINDOW)
  SOURCE_DATE_EPOCH="$epoch" makensis -V2 -INPUTCHARSET UTF8 "${defines[@]}" packaging/windows/vorlen.nsi
}
setup="$out/vorlen-$version-win64-setup.exe"
zip="$out/vorlen-$version-win64.zip"
make_installer "$out/stage" "$setup" "$version"
python3 scripts/windows_package.py zip --stage "$out/stage" --epoch "$epoch" --out "$zip" \
  --top "vorlen-$version-win64"
echo "package-windows: $setup"
echo "package-windows: $zip"

# Reproducible: the same commit staged and packed again gives the same file list and DLL set.
again="$out/again"
rm -rf "$again"
python3 scripts/windows_package.py stage --build "$build" --qt "$qt" --window "$window" \
  --version "$version" --epoch "$epoch" --out "$again/stage"
make_installer "$again/stage" "$again/vorlen-again.exe" "$version"
python3 scripts/windows_package.py zip --stage "$again/stage" --epoch "$epoch" --out "$again/portable.zip" \
  --top "vorlen-$version-win64"
python3 scripts/windows_package.py same --first "$out/stage" --second "$again/stage" \
  --first-zip "$zip" --second-zip "$again/portable.zip"
if cmp -s "$setup" "$again/vorlen-again.exe"; then
  echo "package-windows: a second build gives the same installer, byte for byte"
else
  echo "package-windows: a second build gives an installer of other bytes, with the same files"
fi

# An older version to install first, so that the test sees an upgrade replace it.
old="$out/old"
rm -rf "$old"
cp -a "$out/stage" "$old"
echo "left by the older version" >"$old/obsolete.txt"
python3 scripts/windows_package.py lists --stage "$old"
make_installer "$old" "$out/old-setup.exe" "0.9"

bash tests/install/windows_install_test.sh "$out" "$version" "$window"
