#!/usr/bin/env bash
# Runs a command on an X server of its own (Xvfb with one screen of SIZE, such as 1280x1024x24).
# The server picks a free display number itself (-displayfd), so that servers started at the same
# moment by tests that ctest runs side by side never take the same one, as `xvfb-run -a` can: the
# second server then fails and its test finds another test's server, window manager and windows.
#
# usage: own_x_server.sh SIZE COMMAND [ARG...]
set -euo pipefail
size="$1"
shift
command -v Xvfb >/dev/null || { echo "own_x_server.sh: Xvfb is not installed (scripts/install-deps.sh installs it)" >&2; exit 1; }
dir="$(mktemp -d)"
Xvfb -displayfd 3 -screen 0 "$size" -nolisten tcp 3>"$dir/display" >"$dir/log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$dir"' EXIT
for _ in $(seq 300); do
  [ -s "$dir/display" ] && break
  if ! kill -0 "$server" 2>/dev/null; then
    cat "$dir/log" >&2
    echo "own_x_server.sh: Xvfb ended at its start" >&2
    exit 1
  fi
  sleep 0.1
done
[ -s "$dir/display" ] || { echo "own_x_server.sh: Xvfb named no display in 30 s" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$dir/display")"
unset XAUTHORITY
"$@"
