#!/usr/bin/env bash
# Regenerates docs/screenshot.png (or the given path) with the real-window test: the window under
# a virtual X server with a window manager, the sample archive opened through the open dialog and
# extracted. The test's other screenshots land in build/screenshots. Needs a build.
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-docs/screenshot.png}"
bash tests/real/real_window.sh build --readme "$out"
echo "wrote $out"
