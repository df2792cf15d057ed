#!/usr/bin/env bash
# The Windows build under Wine: installs mingw-w64 and Wine, cross-builds liblzo2, libsquish,
# libspng and googletest once (scripts/windows-deps.sh), builds the windows preset, runs plugin_tests.exe and
# host_tests.exe, and compares every vorlen-cli command's outputs under Wine with those of the
# Linux build in LINUX_BUILD (default build, which must be built already).
set -euo pipefail
cd "$(dirname "$0")/.."
linux_build="${1:-build}"
jobs="$(nproc)"
step() {
  local name="$1" start=$SECONDS
  shift
  local status=0
  "$@" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "windows: $name failed with exit status $status after $((SECONDS - start)) s" >&2
    return "$status"
  fi
  echo "windows: $name took $((SECONDS - start)) s"
}

if [ "${1:-}" != --under-x ]; then
  step "installing mingw-w64 and Wine" bash scripts/install-deps.sh windows
  step "liblzo2, libsquish, libspng and googletest" bash scripts/windows-deps.sh
  cmake --preset windows >/dev/null
  step "the build" cmake --build build-windows -j"$jobs"
fi

# A prefix of our own in the build folder, made once, quietly; dates and times in the formats the
# Linux build writes in the C locale, so that the entry information compares byte for byte.
export WINEPREFIX="$PWD/build-windows/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
prefix() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1
    # The prefix is finished only when its first server has ended.
    wineserver -w
  fi
  # One server for all the runs, kept until the end: a program started while an idle server
  # shuts itself down can fail without a word, and the comparison starts many at once.
  wineserver -k 2>/dev/null || true
  wineserver -w
  wineserver -p >/dev/null 2>&1 </dev/null
  wine reg add 'HKCU\Control Panel\International' /v sShortDate /d MM/dd/yy /f >/dev/null 2>&1
  wine reg add 'HKCU\Control Panel\International' /v sTimeFormat /d HH:mm:ss /f >/dev/null 2>&1
}
under_wine() {
  trap 'wineserver -k 2>/dev/null || true' EXIT
  step "the Wine prefix" prefix
  # The busy bar's GDI tests must draw, not skip. The sweeps over every prefix or truncation of
  # an input (thousands of files opened and written) take a minute and more under Wine and test
  # no platform service that the other tests leave out; they run on Linux, there under the
  # sanitizers too.
  VORLEN_NEED_WINDOWS=1 step "plugin_tests.exe" wine build-windows/tests/plugin_tests.exe --gtest_brief=1 \
    '--gtest_filter=-*.EveryPrefix*:*.EveryTruncation*'
  step "host_tests.exe" wine build-windows/tests/host_tests.exe --gtest_brief=1
  step "engine_tests.exe" wine build-windows/tests/engine_tests.exe --gtest_brief=1
  step "the vorlen-cli comparison" python3 scripts/compare_cli.py "$linux_build" build-windows build-windows/compare
  wineserver -k 2>/dev/null || true
}

# Wine's desktop keeps the display of the first program that started it, so every Wine program
# of this run starts under the same X server (the GDI tests need windows).
if [ "${1:-}" = --under-x ]; then
  linux_build="$2"
  under_wine
else
  wineserver -k 2>/dev/null || true
  xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --under-x "$linux_build"
fi
