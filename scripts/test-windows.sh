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
# The process of the prefix's server: the wineserver whose folder is the prefix's server folder,
# named after the prefix folder's device and inode.
server_pid() {
  local folder p
  folder="$(printf 'server-%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))"
  for p in $(pgrep -x 'wineserver(64)?' || true); do
    if [ "$(basename "$(readlink "/proc/$p/cwd" 2>/dev/null)")" = "$folder" ]; then
      echo "$p"
      return
    fi
  done
}
prefix() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1
    # The prefix is finished only when its first server has ended.
    wineserver -w
  fi
  # One server for all the runs, kept until the end. A server that Wine starts by itself (Debian's
  # wineserver adds -p0) shuts down whenever no Wine program runs, and kills every program that
  # starts in the two seconds after with exit status 1 and not a line written: the comparison runs
  # many commands one after the other. wineserver -p refuses, with exit status 2, while another
  # server still runs, so it is tried until it is the prefix's server.
  local tries=0
  while :; do
    wineserver -k 2>/dev/null || true
    wineserver -w
    if wineserver -p </dev/null >/dev/null 2>&1; then break; fi
    tries=$((tries + 1))
    if [ "$tries" -ge 10 ]; then
      echo "windows: no server of our own for the prefix: wineserver -p failed $tries times" >&2
      return 1
    fi
    sleep 1
  done
  server="$(server_pid)"
  if [ -z "$server" ]; then
    echo "windows: the prefix's server is not running after wineserver -p" >&2
    return 1
  fi
  wine reg add 'HKCU\Control Panel\International' /v sShortDate /d MM/dd/yy /f >/dev/null 2>&1
  wine reg add 'HKCU\Control Panel\International' /v sTimeFormat /d HH:mm:ss /f >/dev/null 2>&1
}
# A step under Wine, then the check that the prefix's server is still the one it ran on.
wine_step() {
  local name="$1" status=0
  step "$@" || status=$?
  local now
  now="$(server_pid)"
  if [ "$now" != "$server" ]; then
    echo "windows: Wine's server $server ended during $name (now: ${now:-none}): a program started as it" \
      "shut down was killed with exit status 1" >&2
    return 1
  fi
  return "$status"
}
under_wine() {
  trap 'wineserver -k 2>/dev/null || true' EXIT
  step "the Wine prefix" prefix
  # The sweeps over every prefix or truncation of an input (thousands of files opened and
  # written) take a minute and more under Wine and test no platform service that the other tests
  # leave out; they run on Linux, there under the sanitizers too.
  wine_step "plugin_tests.exe" wine build-windows/tests/plugin_tests.exe --gtest_brief=1 \
    '--gtest_filter=-*.EveryPrefix*:*.EveryTruncation*'
  wine_step "host_tests.exe" wine build-windows/tests/host_tests.exe --gtest_brief=1
  wine_step "engine_tests.exe" wine build-windows/tests/engine_tests.exe --gtest_brief=1
  wine_step "the vorlen-cli comparison" python3 scripts/compare_cli.py "$linux_build" build-windows build-windows/compare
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
