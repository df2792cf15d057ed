#!/usr/bin/env bash
# `cmake --install` into a scratch prefix: exactly the files of the layout, a desktop entry, a
# file type and manual pages that their tools accept, no run path into the build folder, and an
# installed vorlen-cli that finds the installed plug-in, never the working folder's.
# usage: install_test.sh BUILD BINDIR PLUGINDIR DATADIR MANDIR DOCDIR (the last five as installed)
set -euo pipefail
build=$1 bindir=$2 plugindir=$3 datadir=$4 mandir=$5 docdir=$6
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$tmp/install.log"

expected=$(printf '%s\n' "$bindir/vorlen" "$bindir/vorlen-cli" "$plugindir/irvane.so" \
  "$datadir/applications/vorlen.desktop" "$datadir/icons/hicolor/32x32/apps/vorlen.png" \
  "$datadir/mime/packages/vorlen.xml" "$mandir/man1/vorlen.1.gz" "$mandir/man1/vorlen-cli.1.gz" \
  "$docdir/README.md" "$docdir/LICENSE" | sort)
# What the databases of the share folder were brought up to date with: the file type and the
# menu entry as the desktop reads them from this prefix.
grep -qF -- "-- Registered the .forge file type and the menu entry in $prefix/$datadir" "$tmp/install.log" ||
  fail "the install did not register the file type: $(cat "$tmp/install.log")"
grep -qx 'application/x-vorlen-forge' "$prefix/$datadir/mime/types" || fail "the prefix's file types lack .forge"
grep -qx 'application/x-vorlen-forge=vorlen.desktop;' "$prefix/$datadir/applications/mimeinfo.cache" ||
  fail "the prefix's menu entries do not open .forge files: $(cat "$prefix/$datadir/applications/mimeinfo.cache")"
installed=$(cd "$prefix" && find . -type f | sed 's|^\./||' |
  grep -vE "^$datadir/(mime/[^/]+|mime/application/.*|applications/mimeinfo\.cache)$" | sort)
[ "$installed" = "$expected" ] || fail "installed files differ from the layout:
$(diff <(echo "$expected") <(echo "$installed") || true)"

desktop=$prefix/$datadir/applications/vorlen.desktop
desktop-file-validate "$desktop" || fail "desktop entry rejected"
grep -qx 'Exec=vorlen %f' "$desktop" || fail "desktop entry does not start the installed window"
grep -qx 'Icon=vorlen' "$desktop" || fail "desktop entry names another icon"
grep -qx 'MimeType=application/x-vorlen-forge;' "$desktop" || fail "desktop entry declares no .forge type"
# The type as the desktop's database builds it: the glob and the magic bytes at offset 0.
mkdir -p "$tmp/mime/packages"
cp "$prefix/$datadir/mime/packages/vorlen.xml" "$tmp/mime/packages/"
XDG_DATA_HOME="$tmp" XDG_DATA_DIRS="$tmp" update-mime-database "$tmp/mime" 2>"$tmp/mime.log" && [ ! -s "$tmp/mime.log" ] ||
  fail "shared-mime-info rejects the type: $(cat "$tmp/mime.log")"
grep -qx 'application/x-vorlen-forge' "$tmp/mime/types" || fail "no application/x-vorlen-forge type"
grep -qE '^[0-9]+:application/x-vorlen-forge:\*\.forge$' "$tmp/mime/globs2" || fail "no *.forge glob"
grep -qa 'scimitar' "$tmp/mime/magic" || fail "no scimitar magic"
cmp -s "$prefix/$datadir/icons/hicolor/32x32/apps/vorlen.png" "$(dirname "$0")/../../host/resources/vorlen.png" ||
  fail "the icon is not the window's image"

for page in vorlen vorlen-cli; do
  man=$prefix/$mandir/man1/$page.1.gz
  gzip -t "$man" || fail "$page.1.gz is not gzip"
  warnings=$(zcat "$man" | groff -man -ww -z 2>&1) || fail "groff failed on the manual page of $page"
  [ -z "$warnings" ] || fail "manual page warnings of $page: $warnings"
done
text=$(zcat "$prefix/$mandir/man1/vorlen-cli.1.gz" | groff -man -Tascii -P-cbu 2>/dev/null)
for word in data-extract --plugin-dir --version "EXIT STATUS"; do
  grep -qF -- "$word" <<<"$text" || fail "manual page lacks $word"
done
text=$(zcat "$prefix/$mandir/man1/vorlen.1.gz" | groff -man -Tascii -P-cbu 2>/dev/null)
for word in --plugin-dir ARCHIVE vorlen/plugins; do
  grep -qF -- "$word" <<<"$text" || fail "the window's manual page lacks $word"
done

for elf in "$prefix/$bindir/vorlen" "$prefix/$bindir/vorlen-cli" "$prefix/$plugindir/irvane.so"; do
  if readelf -d "$elf" | grep -E 'R(UN)?PATH' | grep -qF "$(cd "$build" && pwd -P)"; then
    fail "$elf keeps a run path into the build folder"
  fi
done

# Started from a folder of its own with an empty "plugins" folder (a mod's, say), and no plug-ins
# of the user's: the working folder's is not looked at.
mkdir -p "$tmp/work/plugins" "$tmp/data"
cd "$tmp/work"
XDG_DATA_HOME="$tmp/data" "$prefix/$bindir/vorlen-cli" plugins >"$tmp/out" 2>"$tmp/err" ||
  fail "installed vorlen-cli plugins: $(cat "$tmp/err")"
grep -q $'^1\tIrvane ' "$tmp/out" || fail "installed vorlen-cli found no Irvane: $(cat "$tmp/out" "$tmp/err")"
[ "$(grep '^Plugins folder: ' "$tmp/err")" = "Plugins folder: $(cd "$prefix" && pwd -P)/$plugindir" ] ||
  fail "log names other folders: $(cat "$tmp/err")"
[ "$(ls -A "$tmp/work")" = plugins ] && [ -z "$(ls -A "$tmp/work/plugins")" ] ||
  fail "vorlen-cli plugins wrote into the working folder"
echo "installed layout, desktop entry, manual page and plug-in lookup ok"
