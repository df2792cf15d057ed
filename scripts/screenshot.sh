#!/usr/bin/env bash
# Starts the window under a virtual X server with the sample archive open and saves a screenshot
# of it as docs/screenshot.png (needs a build and the sample of scripts/run.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-docs/screenshot.png}"
[ -f build/sample/sample.forge ] || { mkdir -p build/sample && build/tests/make-sample build/sample/sample.forge; }
xvfb-run -a -s "-screen 0 1400x1000x24" bash -c '
  cd build
  ./vorlen sample/sample.forge &
  pid=$!
  sleep 3
  import -window root /tmp/vorlen-screen.png
  kill $pid
'
# Without a window manager the window has no frame and sits at (623, 346).
convert /tmp/vorlen-screen.png -crop 657x486+623+346 +repage "$out"
echo "wrote $out"
