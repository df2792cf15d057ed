#!/usr/bin/env bash
# Runs a command on an X server of its own (Xvfb with one screen of SIZE, such as 1280x1024x24)
# under the openbox window manager, as on a desktop: where a window opens and how big its frame
# is are the manager's to decide. Fails, saying why, when a tool is missing.
#
# usage: with_window_manager.sh SIZE COMMAND [ARG...]
set -euo pipefail

if [ -z "${VORLEN_WM_DISPLAY:-}" ]; then
  for tool in Xvfb openbox xprop; do
    command -v "$tool" >/dev/null || { echo "with_window_manager.sh: $tool is not installed (scripts/install-deps.sh installs it)" >&2; exit 1; }
  done
  export VORLEN_WM_DISPLAY=1
  exec bash "$(dirname "$0")/../support/own_x_server.sh" "$1" bash "$0" "$@"
fi
shift
unset VORLEN_WM_DISPLAY

openbox >/dev/null 2>&1 &
wm=$!
trap 'kill "$wm" 2>/dev/null || true' EXIT
# The manager is there once it has named its check window on the root window.
for _ in $(seq 300); do
  if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep "window id" >/dev/null; then
    "$@"
    exit
  fi
  kill -0 "$wm" 2>/dev/null || { echo "with_window_manager.sh: openbox ended at its start" >&2; exit 1; }
  sleep 0.1
done
echo "with_window_manager.sh: openbox did not start in 30 s" >&2
exit 1
