#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, and runs the whole test suite under a
# virtual X server: unit, command, window and command-line tests, the contract check of the
# plug-in and the installation. Then it builds the Debian package, installs it, tests the
# installed programs and removes it again (scripts/package-test.sh), builds for Windows and runs
# the tests and a comparison of vorlen-cli's outputs under Wine (scripts/test-windows.sh), makes
# the Windows installer of vorlen-cli and the plug-in and installs, uses and removes it under
# Wine (scripts/package-windows.sh --no-window), runs
# the plug-in's tests
# again under AddressSanitizer and UndefinedBehaviorSanitizer, and a short fuzzing run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs="$(nproc)"
# Runs a test command and fails when it reports a test skipped: on this machine every test runs
# (the README lists the few bound to another platform or build).
no_skips() {
  local log status=0
  log="$(mktemp)"
  "$@" 2>&1 | tee "$log" || status=$?
  if [ "$status" -eq 0 ] && grep -E '\(Skipped\)|\[  SKIPPED \]' "$log" >/dev/null; then
    echo "tests were skipped:" >&2
    grep -E '\(Skipped\)|: Skipped$' "$log" >&2 || true
    status=1
  fi
  rm -f "$log"
  return "$status"
}

cmake --preset ci >/dev/null
cmake --build build -j"$jobs"
no_skips xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --test-dir build --output-on-failure -j"$jobs"
bash scripts/package-test.sh build
bash scripts/test-windows.sh build
bash scripts/package-windows.sh --no-window

cmake --preset sanitize >/dev/null
cmake --build build-sanitize -j"$jobs" --target plugin_tests
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  no_skips xvfb-run -a -s "-noreset" build-sanitize/tests/plugin_tests --gtest_brief=1

# The engine's tests, among them the one of many threads at once, and the plug-in's archive
# handles on many threads through the host's class, under ThreadSanitizer.
cmake --preset tsan >/dev/null
cmake --build build-tsan -j"$jobs" --target engine_tests host_tests irvane
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 no_skips build-tsan/tests/engine_tests --gtest_brief=1
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 no_skips build-tsan/tests/host_tests --gtest_brief=1 \
  --gtest_filter='PluginArchive*'

if [ -f scripts/fuzz.sh ]; then
  bash scripts/fuzz.sh "${FUZZ_SECONDS:-11}"
fi
echo "all tests passed"
