#!/usr/bin/env bash
# The real window on an X server (Xvfb) with a window manager (openbox), driven with real key and
# mouse events (xdotool) as a user drives it: an archive opened by typing its path into the real
# open dialog, the list's keys right after, extraction, the question before an existing file is
# replaced, a one-item list, 3,000 entries in a row with one busy-bar thread and X connection and
# stopped with Escape, the busy bar seen in the progress bar during a long extraction, a datafile
# on the other page, previews of a texture and a mesh beside the window, previews of archive
# entries within their memory budget (the window's memory read from /proc), the context menu's
# keys on every page, and a close asked for during an extraction. Screenshots of every page land in
# BUILD/screenshots; with --readme PATH the Archives page is also saved there.
#
# usage: real_window.sh BUILD_DIR [--readme PATH]
set -euo pipefail

build="$(cd "$1" && pwd)"
shift
readme=""
if [ "${1:-}" = "--readme" ]; then
  readme="$(realpath -m "$2")"
fi

if [ -z "${VORLEN_REAL_X:-}" ]; then
  # A server of our own, so that the window manager manages no other test's windows.
  export VORLEN_REAL_X=1
  exec bash "$(dirname "$0")/../support/own_x_server.sh" 1280x1024x24 bash "$0" "$build" "$@"
fi

shots="$build/screenshots"
mkdir -p "$shots"
work="$(mktemp -d /tmp/vorlen-real-XXXXXX)"
game="$work/game"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

step() { echo "== $*"; }
fail() {
  echo "FAIL: $*" >&2
  import -window root "$shots/failure.png" 2>/dev/null || true
  echo "log pane at the failure:" >&2
  log_text >&2 2>/dev/null || true
  exit 1
}

# Polls a command until it succeeds: every 0.1 s, for up to $1 seconds.
wait_for() {
  local seconds="$1"
  shift
  local end=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}

visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1; }
shown() { [ -n "$(visible "$1")" ]; }
gone() { [ -z "$(visible "$1")" ]; }
key() { xdotool key --clearmodifiers "$@"; }
at() { xdotool mousemove --window "$1" "$2" "$3" click 1; }

# Places inside the main window's client area, as the window lays out its controls.
page_y=29 # top of the pages below the tab bar
open_button() { at "$main" 611 $((page_y + 20)); }
first_item() { at "$main" 200 $((page_y + 40 + 7)); }
tab() { # Archives, Datafiles, Options, Debug
  local x
  case "$1" in Archives) x=50 ;; Datafiles) x=126 ;; Options) x=194 ;; Debug) x=256 ;; esac
  at "$main" "$x" 14
}

# The log pane's text, copied as a user copies it: a click into it, Ctrl+A, Ctrl+C.
log_text() {
  # The clipboard holds a mark until the window's copy replaces it, so that a copy made late
  # never reads as the text of an earlier one. xclip -i returns before its background half has
  # taken the clipboard: a copy made meanwhile would be taken over by the mark, so the mark is
  # read back before the keys go.
  local mark="(no copy yet)" text="" end
  printf '%s' "$mark" | xclip -selection clipboard -i >/dev/null 2>&1
  end=$((SECONDS + 30))
  until [ "$(xclip -o -selection clipboard 2>/dev/null || true)" = "$mark" ]; do
    [ "$SECONDS" -lt "$end" ] || { echo "FAIL: the clipboard did not take the mark in 30 s" >&2; return 1; }
    sleep 0.1
  done
  at "$infobox" 200 50
  key ctrl+a ctrl+c
  # A busy window comes to the keys late, under load seconds late.
  end=$((SECONDS + 30))
  while text="$(xclip -o -selection clipboard 2>/dev/null || true)"; [ "$text" = "$mark" ]; do
    [ "$SECONDS" -lt "$end" ] || { echo "FAIL: no copy of the log pane came in 30 s" >&2; return 1; }
    sleep 0.1
  done
  printf '%s\n' "$text"
  at "$infobox" 200 50 # the selection goes again
}
last_line() { log_text | tail -n1; }
expect_last_line() {
  local want="$1" got=""
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    got="$(last_line)"
    [ "$got" = "$want" ] && return 0
    sleep 0.5
  done
  fail "last log line '$got', expected '$want'"
}

# Opens a file on the current page by typing its path into the real dialog and pressing Enter.
# The log pane as it is drawn now, to tell when a command has logged its lines.
log_picture() { import -window "$infobox" "$work/log-$1.png" 2>/dev/null && convert "$work/log-$1.png" rgba:- | md5sum; }
open_typed() {
  local before
  before="$(log_picture before)"
  open_button
  wait_for 30 shown '^Open$' || fail "the open dialog did not show"
  xdotool type --delay 5 "$1"
  key Return
  wait_for 30 gone '^Open$' || fail "the open dialog did not close"
  # The window manager marks the main window active at once but the input focus moves only when
  # the window takes it; keys typed before that go nowhere.
  wait_for 10 sh -c "[ \"\$(xdotool getwindowfocus)\" = $main ]" || fail "the main window has no input focus after the dialog"
  # The dialog's own event loop may still run a moment after it is gone, and hand input sent now
  # to the list of the file before; the open is done once it has logged (every open logs a line).
  local end=$((SECONDS + 15))
  while [ "$(log_picture after)" = "$before" ] && [ "$SECONDS" -lt "$end" ]; do sleep 0.1; done
}

# The native window of a child of the main window, by its size.
child_of_size() { xwininfo -children -id "$main" | awk -v s="$1" '$0 ~ " "s"\\+" {print $1; exit}'; }

grab() { import -window "$1" "$2"; }
# Readers at the end of a pipe read all of it: with pipefail, one that stops at its first match
# (grep -q, head) can make the writer fail with SIGPIPE and the whole check with it.
has_colour() { convert "$1" -format %c histogram:info:- | grep -i -- "$2" >/dev/null; }

step "fixtures"
# The window loads the plug-in beside it in the build folder; the user's data folder holds none.
mkdir -p "$game" "$work/config" "$work/data"
: >"$work/debug"
"$build/tests/make-sample" "$game/sample.forge" >/dev/null
"$build/tests/make-real-fixtures" "$game" 192
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"

step "window manager"
openbox >/dev/null 2>&1 &
pids+=($!)
wait_for 30 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || fail "openbox did not start"

step "start"
(cd "$work" && exec "$build/vorlen") >"$work/vorlen.log" 2>&1 &
vorlen=$!
pids+=("$vorlen")
wait_for 30 shown '^Vorlen v1\.2' || fail "the main window did not show"
main="$(visible '^Vorlen v1\.2')"
wait_for 30 sh -c "xwininfo -children -id $main | grep -q ' 641x105+'" || fail "no log pane"
infobox="$(child_of_size 641x105)"
bar="$(child_of_size 537x17)"
[ -n "$bar" ] || fail "no progress bar window"
windows_before="$(xdotool search --onlyvisible --pid "$vorlen" | wc -l)"

step "open an archive by typing its path; the list's keys work at once"
open_typed "$game/sample.forge"
# The dialog's pop-ups are unmapped a moment after it; one that stays is the ghost.
wait_for 10 sh -c "[ \"\$(xdotool search --onlyvisible --pid $vorlen | wc -l)\" -eq $windows_before ]" ||
  fail "a window of the dialog is still shown"
key ctrl+a ctrl+e
wait_for 30 test -f "$game/sample0003" || fail "Ctrl+A, Ctrl+E after the dialog extracted nothing"
for f in Menu_Main.data Rock_Texture.data Crate_Mesh.data sample0003; do
  [ -s "$game/$f" ] || fail "$f not written"
done
expect_last_line "4 files extracted."
grab "$main" "$shots/archives.png"
[ -z "$readme" ] || cp "$shots/archives.png" "$readme"

# The sample's outputs go, so that the next extraction writes them anew without a question.
sample_outputs() { printf '%s\n' "$game/Menu_Main.data" "$game/Rock_Texture.data" "$game/Crate_Mesh.data" "$game/sample0003"; }
clear_outputs() { sample_outputs | xargs rm -f; }

step "extracting again into the same folder asks before replacing a file"
printf 'mine' >"$game/Rock_Texture.data" # as if the user had edited it
first_item
key ctrl+a ctrl+e
# One box per existing file, each a window of its own: Return skips (the default), Escape cancels.
box_after() { # the id of a shown box "Vorlen" other than $1
  local b
  b="$(visible '^Vorlen$')"
  [ -n "$b" ] && [ "$b" != "$1" ] && echo "$b"
}
answer_box() { # KEY PREVIOUS_BOX: waits for the next box, answers it with KEY, prints its id
  local b=""
  wait_for 30 box_after "$2" || fail "no question before replacing an existing file"
  b="$(box_after "$2")"
  key "$1"
  echo "$b"
}
first="$(answer_box Return none)"   # Menu_Main.data: skipped
second="$(answer_box Return "$first")" # Rock_Texture.data: skipped, the user's file stays
answer_box Escape "$second" >/dev/null # Crate_Mesh.data: Cancel ends the extraction
wait_for 30 gone '^Vorlen$' || fail "the question did not close"
wait_for 10 sh -c "[ \"\$(xdotool getwindowfocus)\" = $main ]" || fail "the main window has no input focus after the question"
expect_last_line "0 files extracted."
log_text | tail -n2 | head -n1 | grep -x -- "- Extraction stopped before the end of the list." >/dev/null ||
  fail "Cancel did not stop the extraction"
[ "$(cat "$game/Rock_Texture.data")" = "mine" ] || fail "the skipped file was replaced"
clear_outputs

step "the context menu's keys on the list"
run_key() { # KEY: presses it with the list focused
  first_item
  key "$1"
}
run_key Return
log_text | tail -n3 | sed -n 1p | grep -x "Filename: Menu_Main.data" >/dev/null || fail "Enter logged no information"
run_key ctrl+n
key ctrl+e
expect_last_line "0 files extracted."
clear_outputs
run_key ctrl+i
key ctrl+e
expect_last_line "4 files extracted."
clear_outputs
run_key ctrl+n
key ctrl+a ctrl+e
expect_last_line "4 files extracted."
run_key Insert
expect_last_line "! Plugin doesn't have archive file adding support."
run_key ctrl+s
wait_for 30 shown '^Selection$' || fail "Ctrl+S showed no prompt"
key Return
wait_for 30 shown '^Vorlen$' || fail "Select showed no count"
key Return
wait_for 30 gone '^Vorlen$' || fail "the count box did not close"
run_key F3
wait_for 30 shown '^Find$' || fail "F3 showed no prompt"
key Escape
wait_for 30 gone '^Find$' || fail "the Find prompt did not close"
run_key ctrl+r
wait_for 30 shown '^Replace$' || fail "Ctrl+R showed no dialog"
key Escape
wait_for 30 gone '^Replace$' || fail "the replace dialog did not close"
[ ! -e "$game/sampleNEW.forge" ] || fail "a cancelled replace wrote an archive"
run_key Delete
wait_for 30 test -s "$game/sampleNEW.forge" || fail "Delete removed nothing"

step "the same keys on the other pages do nothing"
for page in Options Debug; do
  tab "$page"
  before="$(log_text)"
  files_before="$(ls "$game" | sort)"
  tab "$page"
  for k in Return ctrl+e Insert ctrl+r Delete ctrl+s ctrl+a ctrl+n ctrl+i F3; do
    key "$k"
  done
  after="$(log_text)" # the copy comes after the keys: they have all been handled
  [ "$before" = "$after" ] || fail "keys on $page logged: $(diff <(echo "$before") <(echo "$after") | tail -n3)"
  [ "$files_before" = "$(ls "$game" | sort)" ] || fail "keys on $page wrote files"
  for name in '^Open$' '^Selection$' '^Find$' '^Vorlen$'; do
    gone "$name" || fail "keys on $page showed a dialog"
  done
  grab "$main" "$shots/$(echo "$page" | tr A-Z a-z).png"
done

step "a one-item list leaves the bar idle after extracting"
tab Archives
open_typed "$game/one.forge"
rm -f "$game/Lone.data" # what the automatic conversion of the lone entry wrote
key ctrl+a ctrl+e
expect_last_line "1 files extracted."
grab "$bar" "$work/idle1.png"
sleep 0.5
grab "$bar" "$work/idle2.png"
[ "$(compare -metric AE "$work/idle1.png" "$work/idle2.png" null: 2>&1 || true)" = "0" ] ||
  fail "the progress bar is still animating after the extraction"
cp "$work/idle1.png" "$shots/bar-idle.png"

step "3,000 entries in a row: one indicator thread, one X connection, the progress always shown"
# The process's threads and sockets (its X connections among them) with the indicator gone idle.
# Threads the toolkit and its libraries start carry names of their own; the plug-in's, like the
# main thread, carry the program's. Descriptors come and go while they are listed; find's
# complaint about one that went is no failure.
threads() { cat "/proc/$vorlen/task"/*/comm 2>/dev/null | grep -c -x "$(cat "/proc/$vorlen/comm")" || true; }
sockets() { { find "/proc/$vorlen/fd" -lname 'socket:*' 2>/dev/null || true; } | wc -l; }
open_typed "$game/many.forge"
sleep 2.5
echo "all threads: $(cat "/proc/$vorlen/task"/*/comm | sort | uniq -c | tr -s ' \n' ' ')"
threads_idle="$(threads)"
sockets_idle="$(sockets)"
most_threads=0
most_sockets=0
samples=0
busy_samples=0
key ctrl+a ctrl+e
end=$((SECONDS + 120))
until [ -e "$game/many2999.bin" ]; do
  [ "$SECONDS" -lt "$end" ] || fail "the extraction of many.forge did not end"
  t="$(threads)"
  s="$(sockets)"
  [ "$t" -le "$most_threads" ] || most_threads="$t"
  [ "$s" -le "$most_sockets" ] || most_sockets="$s"
  grab "$bar" "$work/many.png"
  samples=$((samples + 1))
  ! has_colour "$work/many.png" '#D9D0C8' || busy_samples=$((busy_samples + 1))
done
expect_last_line "3000 files extracted."
echo "threads of the program's name: $threads_idle idle, at most $most_threads; sockets: $sockets_idle idle, at most $most_sockets;" \
  "busy bar in $busy_samples of $samples samples of the progress bar"
[ "$most_threads" -le $((threads_idle + 1)) ] || fail "$most_threads threads while extracting, $threads_idle before"
[ "$most_sockets" -le $((sockets_idle + 1)) ] || fail "$most_sockets sockets while extracting, $sockets_idle before"
# Entries that take less than one frame never show the bar, so the progress is what shows.
[ "$busy_samples" -le $((samples / 10)) ] || fail "the busy bar hid the progress in $busy_samples of $samples samples"
grab "$bar" "$work/many-done.png"
has_colour "$work/many-done.png" '#D9D0C8' && fail "the busy bar is left over the progress after the extraction"

step "Escape stops an extraction between items"
rm -f "$game"/many*.bin
first_item
key ctrl+a ctrl+e
wait_for 60 test -e "$game/many100.bin" || fail "the extraction of many.forge did not start"
key Escape
wait_for 30 sh -c "[ \"\$(xdotool getwindowfocus)\" = $main ]" || fail "the main window lost the focus"
# A copy of the log may come while the loop is still on its last item.
for _ in 1 2 3 4 5 6 7 8 9 10; do
  stopped="$(log_text | tail -n2)"
  echo "$stopped" | tail -n1 | grep -E -x "[0-9]+ files extracted\." >/dev/null && break
  sleep 0.5
done
echo "$stopped" | head -n1 | grep -x -- "- Extraction stopped before the end of the list." >/dev/null ||
  fail "Escape did not stop the extraction: $stopped"
written="$(echo "$stopped" | tail -n1 | sed -n 's/^\([0-9]*\) files extracted\.$/\1/p')"
[ -n "$written" ] && [ "$written" -lt 3000 ] && [ "$written" -eq "$(ls "$game" | grep -c '^many[0-9]*\.bin$')" ] ||
  fail "the count after Escape is not the files written: $stopped"

step "the busy bar sweeps across the progress bar during a long extraction"
open_typed "$game/big.forge"
seen=""
for attempt in 1 2 3; do
  rm -f "$game/Huge.data" "$game/Small.data"
  key ctrl+a ctrl+e
  for i in $(seq 1 30); do
    grab "$bar" "$work/busy-$attempt-$i.png"
    if has_colour "$work/busy-$attempt-$i.png" '#D9D0C8'; then
      seen="$work/busy-$attempt-$i.png"
      break
    fi
  done
  expect_last_line "2 files extracted."
  [ -z "$seen" ] || break
done
[ -n "$seen" ] || fail "no frame of the busy bar was seen in the progress bar"
cp "$seen" "$shots/bar-busy.png"
has_colour "$work/idle1.png" '#D9D0C8' && fail "the idle bar shows the busy colours"

step "a datafile on the other page"
tab Datafiles
open_typed "$game/Menu_Main.data"
log_text | grep -x "Found a file of type: Prince of Persia 2008" >/dev/null || fail "the datafile was not recognised"
first_item
key ctrl+a ctrl+e
expect_last_line "2 files extracted."
[ -s "$game/Menu_Strings.txt" ] || fail "the string package was not extracted"
grab "$main" "$shots/datafiles.png"

step "previews beside the window: a texture shows its colours, a mesh is drawn"
# Brown pixels, far redder than blue, which neither the mesh's background nor the window's greys are.
brown_pixels() {
  convert "$1" -format %c histogram:info:- |
    awk -F'[(),]+' '{ n = $1 + 0; r = $2 + 0; b = $4 + 0; if (r > b + 40 && r > 80) sum += n } END { print sum + 0 }'
}
shows_red() { import -window "$1" "$2" && has_colour "$2" '#FF0000'; }
shows_wood() { import -window "$1" "$2" && [ "$(brown_pixels "$2")" -gt 1000 ]; }
# The strongest red and blue of the rock's blocks, 5:6:5 colours widened as the PNG files have them.
open_typed "$game/Rock_Texture.data"
first_item
key Down ctrl+p
wait_for 30 shown '^Preview - Tex_Rock$' || fail "Ctrl+P showed no preview of Tex_Rock"
preview="$(visible '^Preview - Tex_Rock$')"
wait_for 30 shows_red "$preview" "$work/texture.png" || fail "the texture preview shows no red of the texture"
has_colour "$work/texture.png" '#1000EF' || fail "the texture preview shows no blue of the texture"
cp "$work/texture.png" "$shots/preview-texture.png"
[ "$(xdotool getwindowfocus)" = "$main" ] || fail "the preview took the focus from the main window"
open_typed "$game/Crate_Mesh.data"
first_item
key ctrl+p
wait_for 30 shown '^Preview - Crate_Mesh$' || fail "Ctrl+P showed no preview of Crate_Mesh"
[ "$(visible '^Preview - ')" = "$preview" ] || fail "a second preview window was opened"
wait_for 30 shows_wood "$preview" "$work/mesh.png" ||
  fail "the mesh preview drew no crate: $(brown_pixels "$work/mesh.png") brown pixels"
cp "$work/mesh.png" "$shots/preview-mesh.png"

step "Escape closes the preview; F1 shows the About box (its text: the window tests)"
xdotool windowactivate --sync "$preview"
key Escape
wait_for 10 gone '^Preview - ' || fail "Escape did not close the preview"
xdotool windowactivate --sync "$main"
wait_for 10 sh -c "[ \"\$(xdotool getwindowfocus)\" = $main ]" || fail "the main window did not take the focus back"
tab Options # F1 works whatever has the focus
key F1
wait_for 30 shown '^About Vorlen$' || fail "F1 showed no About box"
about="$(visible '^About Vorlen$')"
wait_for 10 sh -c "[ \"\$(xdotool getwindowfocus)\" = $about ]" || fail "the About box has no input focus"
grab "$about" "$shots/about.png"
key Return
wait_for 30 gone '^About Vorlen$' || fail "the About box did not close"
tab Datafiles

step "previews of archive entries: one decoded entry held, within its budget, let go on close"
# The window's memory in KiB: "VmRSS" now, "VmHWM" its peak since the last reset_peak.
mem() { awk -v f="$1:" '$1 == f { print $2 }' "/proc/$vorlen/status"; }
reset_peak() { echo 5 >"/proc/$vorlen/clear_refs"; }
rss_above() { [ "$(mem VmRSS)" -gt "$1" ]; }
rss_below() { [ "$(mem VmRSS)" -lt "$1" ]; }
tab Archives
open_typed "$game/preview.forge"
first_item
base="$(mem VmRSS)"
reset_peak || fail "the window's peak memory cannot be reset"
# Three requests 50 ms apart for the entry that decodes to 160 MiB.
key ctrl+p
sleep 0.05
key ctrl+p
sleep 0.05
key ctrl+p
wait_for 30 shown '^Preview - Large.data$' || fail "Ctrl+P showed no preview of Large.data"
wait_for 30 rss_above $((base + 150 * 1024)) || fail "the previewed entry was not decoded"
sleep 2 # for any overtaken decoding to end
peak=$(($(mem VmHWM) - base))
[ "$peak" -lt $((240 * 1024)) ] || fail "three quick previews of a 160 MiB entry took $((peak >> 10)) MiB at their peak"
rss_above $((base + 150 * 1024)) || fail "the entry shown is not held"
echo "three previews of a 160 MiB entry: peak $((peak >> 10)) MiB above the window's $((base >> 10)) MiB"
grab "$(visible '^Preview - Large.data$')" "$shots/preview-entry.png"
xdotool windowactivate --sync "$(visible '^Preview - Large.data$')"
key alt+F4
wait_for 10 gone '^Preview - ' || fail "the preview window did not close"
wait_for 10 rss_below $((base + 32 * 1024)) ||
  fail "closed, the preview still holds $((($(mem VmRSS) - base) >> 10)) MiB"
xdotool windowactivate --sync "$main"
wait_for 10 sh -c "[ \"\$(xdotool getwindowfocus)\" = $main ]" || fail "the main window did not take the focus back"
# The entry that decodes to 1 GiB is refused before any of it is decoded.
reset_peak
first_item
key Down ctrl+p
wait_for 30 shown '^Preview - Endless.data$' || fail "Ctrl+P showed no preview of Endless.data"
sleep 1
peak=$(($(mem VmHWM) - base))
[ "$peak" -lt $((32 * 1024)) ] || fail "the preview of a 1 GiB entry took $((peak >> 10)) MiB"
grab "$(visible '^Preview - Endless.data$')" "$shots/preview-refused.png"
open_typed "$game/big.forge" # for the close during an extraction

step "a close during an extraction stops it after the item and closes the window"
tab Archives
first_item
rm -f "$game/Huge.data" "$game/Small.data"
key ctrl+a ctrl+e
wait_for 30 test -s "$game/Small.data" || fail "the extraction did not start"
key alt+F4
wait_for 60 sh -c "! kill -0 $vorlen" || fail "the window did not close"
[ -f "$work/config/Kestrane/Vorlen.ini" ] || fail "the settings were not stored at the close"
if [ -e "$game/Huge.data" ]; then
  [ "$(stat -c %s "$game/Huge.data")" -eq $((192 << 20)) ] || fail "a half-written Huge.data was left behind"
fi
step "vorlen FILE on screens of 1600x1000 and 1024x700: the list has the keys, the preview leaves it in sight"
# Each screen on an X server and under a window manager of its own, started as the first one.
first_display="$DISPLAY"
# A window's frame on the screen: left, top, right and bottom, the last two just past it.
frame_of() {
  local x y w h l r t b
  x="$(xwininfo -id "$1" | awk '/Absolute upper-left X/ {print $4}')"
  y="$(xwininfo -id "$1" | awk '/Absolute upper-left Y/ {print $4}')"
  w="$(xwininfo -id "$1" | awk '/Width:/ {print $2}')"
  h="$(xwininfo -id "$1" | awk '/Height:/ {print $2}')"
  read -r l r t b < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
  echo "$((x - l)) $((y - t)) $((x + w + r)) $((y + h + b)) $x $y $((x + w)) $((y + h))"
}
for size in 1600x1000 1024x700; do
  : >"$work/display"
  Xvfb -displayfd 5 -screen 0 "${size}x24" -nolisten tcp 5>"$work/display" >/dev/null 2>&1 &
  server=$!
  pids+=("$server")
  wait_for 30 test -s "$work/display" || fail "no X server of $size"
  export DISPLAY=":$(head -n1 "$work/display")"
  openbox >/dev/null 2>&1 &
  manager=$!
  pids+=("$manager")
  wait_for 30 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || fail "openbox did not start on $size"
  (cd "$work" && exec "$build/vorlen" "$game/Rock_Texture.data") >"$work/vorlen-$size.log" 2>&1 &
  vorlen=$!
  pids+=("$vorlen")
  wait_for 30 shown '^Vorlen v1\.2' || fail "the main window did not show on $size"
  main="$(visible '^Vorlen v1\.2')"
  wait_for 10 sh -c "[ \"\$(xdotool getwindowfocus)\" = $main ]" || fail "the main window has no input focus on $size"
  # The list has the keys at once: the second item is previewed.
  key Down ctrl+p
  wait_for 30 shown '^Preview - Tex_Rock$' || fail "Down and Ctrl+P after vorlen FILE previewed no Tex_Rock on $size"
  preview="$(visible '^Preview - Tex_Rock$')"
  wait_for 30 shows_red "$preview" "$work/placed.png" || fail "the preview on $size shows no texture"
  import -window root "$shots/preview-beside-$size.png"
  read -r _ _ _ _ mx my _ _ < <(frame_of "$main")
  read -r pl pt pr pb cl ct cr cb < <(frame_of "$preview")
  # The list with its tick column, as the window lays it out below the tabs.
  ll=$mx lt=$((my + page_y + 40)) lr=$((mx + 649)) lb=$((my + page_y + 40 + 275))
  echo "$size: list $ll,$lt-$lr,$lb; preview frame $pl,$pt-$pr,$pb"
  if [ "$pl" -lt "$lr" ] && [ "$ll" -lt "$pr" ] && [ "$pt" -lt "$lb" ] && [ "$lt" -lt "$pb" ]; then
    fail "on $size the preview ($pl,$pt-$pr,$pb) covers the main window's list ($ll,$lt-$lr,$lb)"
  fi
  width="${size%x*}" height="${size#*x}"
  [ "$cl" -ge 0 ] && [ "$ct" -ge 0 ] && [ "$cr" -le "$width" ] && [ "$cb" -le "$height" ] ||
    fail "on $size the preview ($cl,$ct-$cr,$cb) is not on the screen"
  xdotool windowactivate --sync "$main"
  key alt+F4
  wait_for 30 sh -c "! kill -0 $vorlen" || fail "the window on $size did not close"
  kill "$manager" "$server" 2>/dev/null || true
done
export DISPLAY="$first_display"
echo "the real window passed; screenshots in $shots"
