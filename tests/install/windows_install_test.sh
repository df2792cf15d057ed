#!/usr/bin/env bash
# Installs the Windows download in a Wine prefix of its own and takes it away again, as a user
# would, checking each step:
#   an older version installed with /AddToPath, then this one over it, silently (/S): the older
#   one's files and PATH entry gone, the uninstall entry naming this version;
#   vorlen-cli.exe list and extract of a sample archive from the installed folder, the working
#   folder elsewhere; the plug-in found from there;
#   with the window: the Start-menu entry, the .forge association (a ProgID of our own, an
#   existing choice for .forge kept) and vorlen.exe SAMPLE.forge showing the archive (a
#   screenshot kept);
#   silent uninstall, the user's settings kept: no file and no key of ours left;
#   an installation into a folder given with /D=, with a space and a non-ASCII letter, and its
#   uninstall with /RemoveSettings.
# Usage: windows_install_test.sh OUT VERSION WINDOW(0|1), OUT holding what package-windows.sh made.
set -euo pipefail
out="$(cd "$1" && pwd)"
version="$2"
window="$3"
setup="$out/vorlen-$version-win64-setup.exe"
root="$(cd "$(dirname "$0")/../.." && pwd)"
test_dir="$out/test"
rm -rf "$test_dir"
mkdir -p "$test_dir"
log="$test_dir/install-test.log"
: >"$log"

if [ "${4:-}" != --under-x ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$1" "$2" "$3" --under-x
fi

export WINEPREFIX="$test_dir/wine" WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=C.UTF-8
fail() {
  echo "FAIL $*" | tee -a "$log" >&2
  exit 1
}
ok() { echo "ok   $*" | tee -a "$log"; }
trap 'wineserver -k 2>/dev/null || true' EXIT

wineboot -i >/dev/null 2>&1
wineserver -w
wine_user="$(wine cmd /c 'echo %USERNAME%' 2>/dev/null | tr -d '\r')"
users="$WINEPREFIX/drive_c/users/$wine_user"
per_user="$users/AppData/Local/Programs/Vorlen"
uninst='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vorlen'
# Wine's reg prints a value's line "    NAME    REG_TYPE    DATA", in the console's code page.
reg_value() { wine reg query "$1" /v "$2" 2>/dev/null | iconv -f CP437 -t UTF-8 | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"; }
reg_default() { wine reg query "$1" /ve 2>/dev/null | iconv -f CP437 -t UTF-8 | tr -d '\r' | sed -n 's/^ *(Default) *REG_[A-Z_]* *//p'; }
reg_exists() { wine reg query "$1" >/dev/null 2>&1; }
run() { # run NAME COMMAND...: logged, and waited for to the last process
  echo "\$ ${*:2}" >>"$log"
  local status=0
  "${@:2}" >>"$log" 2>&1 || status=$?
  wineserver -w
  [ "$status" -eq 0 ] || fail "$1: exit status $status"
}

# A choice the user made for .forge before: kept, with ours only offered beside it.
wine reg add 'HKCU\Software\Classes\.forge' /ve /d 'SomeOther.forge' /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Kestrane\Vorlen' /v DefaultTab /t REG_DWORD /d 1 /f >/dev/null 2>&1
wine reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d 'C:\tools' /f >/dev/null 2>&1
wineserver -w

run "the older version's silent install" wine "$out/old-setup.exe" /S /AddToPath
[ -f "$per_user/obsolete.txt" ] || fail "the older version did not install into $per_user"
case "$(reg_value 'HKCU\Environment' Path)" in
  *Programs\\Vorlen*) ok "/AddToPath put the folder into the user's PATH" ;;
  *) fail "/AddToPath left the PATH as $(reg_value 'HKCU\Environment' Path)" ;;
esac
# A console started afterwards finds vorlen-cli.exe by its name alone.
wineserver -k 2>/dev/null || true
wineserver -w
found="$(cd / && wine cmd /c 'cd /d C:\ && vorlen-cli.exe --version' 2>>"$log" | tr -d '\r')"
[ -n "$found" ] || fail "a console does not find vorlen-cli.exe on the PATH"
ok "/AddToPath: a new console runs vorlen-cli.exe by its name ($found)"

run "the silent install over it" wine "$setup" /S
[ -f "$per_user/vorlen-cli.exe" ] && [ -f "$per_user/plugins/irvane.dll" ] || fail "no vorlen-cli.exe and plug-in in $per_user"
[ ! -e "$per_user/obsolete.txt" ] || fail "the older version's file was left"
[ "$(reg_value "$uninst" DisplayVersion)" = "$version" ] || fail "the uninstall entry names version '$(reg_value "$uninst" DisplayVersion)'"
[ "$(reg_value 'HKCU\Environment' Path)" = 'C:\tools' ] || fail "the PATH is '$(reg_value 'HKCU\Environment' Path)' after the upgrade"
case "$(reg_value "$uninst" QuietUninstallString)" in
  *uninstall.exe*/S) ;;
  *) fail "no quiet uninstall string" ;;
esac
ok "per user into %LOCALAPPDATA%\\Programs\\Vorlen, replacing version 0.9; uninstall entry $version"

# The sample, made by the Windows build's own maker, in a folder of its own.
work="$test_dir/work"
mkdir -p "$work/out"
cli_win="C:\\users\\$wine_user\\AppData\\Local\\Programs\\Vorlen\\vorlen-cli.exe"
maker="$root/build-windows/tests/make-sample.exe"
if [ -f "$maker" ]; then
  (cd "$work" && wine "$maker" sample.forge >>"$log" 2>&1)
else
  "$root/build/tests/make-sample" "$work/sample.forge" >>"$log" 2>&1
fi
[ -f "$work/sample.forge" ] || fail "no sample archive"
listing="$(cd "$work" && wine "$cli_win" list sample.forge 2>>"$log" | tr -d '\r')"
echo "$listing" >>"$log"
[ "$(echo "$listing" | grep -c .)" -gt 0 ] || fail "vorlen-cli.exe list printed nothing"
entries="$(echo "$listing" | grep -c .)"
(cd "$work" && wine "$cli_win" extract -C out sample.forge >>"$log" 2>&1) || fail "vorlen-cli.exe extract failed"
written="$(find "$work/out" -type f | wc -l)"
[ "$written" -eq "$entries" ] || fail "extract wrote $written files for $entries entries"
ok "vorlen-cli.exe list and extract from the installed folder, working in another: $entries entries"

if [ "$window" = 1 ]; then
  [ -f "$users/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Vorlen.lnk" ] || fail "no Start-menu entry"
  command="$(reg_default 'HKCU\Software\Classes\Vorlen.forge\shell\open\command')"
  case "$command" in
    *vorlen.exe*'"%1"') ;;
    *) fail "the ProgID opens with '$command'" ;;
  esac
  [ -n "$(reg_default 'HKCU\Software\Classes\Vorlen.forge\DefaultIcon')" ] || fail "the ProgID has no icon"
  reg_exists 'HKCU\Software\Classes\.forge\OpenWithProgids' || fail ".forge does not offer Vorlen"
  [ "$(reg_default 'HKCU\Software\Classes\.forge')" = SomeOther.forge ] || fail "the user's choice for .forge was taken over"
  ok "Start-menu entry; ProgID Vorlen.forge with its icon, offered for .forge beside the user's own choice"
  # Started apart from this shell, which would otherwise report its end by Wine's kill below.
  setsid -f sh -c 'cd "$1" && exec wine "$2" sample.forge >>"$3" 2>&1' _ "$work" \
    "C:\\users\\$wine_user\\AppData\\Local\\Programs\\Vorlen\\vorlen.exe" "$log"
  window_id=""
  for _ in $(seq 1 60); do
    sleep 1
    window_id="$(xdotool search --onlyvisible --name '^Vorlen' 2>/dev/null | head -1 || true)"
    [ -n "$window_id" ] && break
  done
  [ -n "$window_id" ] || fail "vorlen.exe showed no window"
  # The list fills once the plug-in has read the archive.
  sleep 4
  # The screen's picture cut to the window (Wine places it partly off a small screen).
  import -window root "$test_dir/screen.png" 2>>"$log" || fail "no screenshot"
  eval "$(xdotool getwindowgeometry --shell "$window_id")"
  convert "$test_dir/screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$test_dir/vorlen-installed.png"
  wineserver -k 2>/dev/null || true
  wineserver -w
  ok "vorlen.exe sample.forge from the installed folder: $test_dir/vorlen-installed.png"
fi

run "the silent uninstall" wine "$per_user/uninstall.exe" /S
[ ! -e "$per_user" ] || fail "left behind: $(find "$per_user" | head -5)"
! reg_exists "$uninst" || fail "the uninstall entry is left"
! reg_exists 'HKCU\Software\Classes\Vorlen.forge' || fail "the ProgID is left"
[ "$(reg_default 'HKCU\Software\Classes\.forge')" = SomeOther.forge ] || fail "the user's .forge choice went"
! wine reg query 'HKCU\Software\Classes\.forge\OpenWithProgids' /v Vorlen.forge >/dev/null 2>&1 || fail ".forge still offers Vorlen"
[ ! -e "$users/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Vorlen.lnk" ] || fail "the Start-menu entry is left"
[ "$(reg_value 'HKCU\Software\Kestrane\Vorlen' DefaultTab)" = 0x1 ] || fail "the user's settings went"
ok "silent uninstall: no file, no key of ours; the settings kept"

# A folder of the user's choice, with a space and a non-ASCII letter: /D= takes the rest of the
# command line as it stands, so it goes through cmd without quotes.
chosen="C:\\Mod Tools\\Vörlen"
chosen_unix="$WINEPREFIX/drive_c/Mod Tools/Vörlen"
# This time no program has claimed .forge: ours becomes its default, and goes with the uninstall.
wine reg delete 'HKCU\Software\Classes\.forge' /f >/dev/null 2>&1
wineserver -w
run "the install with /D=" wine cmd /c "$setup /S /D=$chosen"
[ -f "$chosen_unix/vorlen-cli.exe" ] || fail "nothing installed into $chosen_unix"
if [ "$window" = 1 ]; then
  [ "$(reg_default 'HKCU\Software\Classes\.forge')" = Vorlen.forge ] || fail ".forge, claimed by none, is not Vorlen's"
fi
[ "$(reg_value "$uninst" InstallLocation)" = "$chosen" ] || fail "the uninstall entry names '$(reg_value "$uninst" InstallLocation)'"
listing="$(cd "$work" && wine "$chosen\\vorlen-cli.exe" list sample.forge 2>>"$log" | tr -d '\r' | grep -c .)"
[ "$listing" -eq "$entries" ] || fail "vorlen-cli.exe in $chosen listed $listing entries"
ok "/D=$chosen: installed there and runs from there"
run "the uninstall with /RemoveSettings" wine "$chosen\\uninstall.exe" /S /RemoveSettings
[ ! -e "$chosen_unix" ] || fail "left behind in $chosen_unix"
! reg_exists "$uninst" || fail "the uninstall entry is left"
! reg_exists 'HKCU\Software\Kestrane\Vorlen' || fail "/RemoveSettings left the settings"
! reg_exists 'HKCU\Software\Classes\.forge' || fail "the .forge key Vorlen made is left"
ok "/RemoveSettings: the settings removed too"
echo "windows installer: all checks passed (log: $log)"
