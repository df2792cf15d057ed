#!/usr/bin/env bash
# The Debian package as a user meets it: builds it with cpack, checks what it holds (Debian's
# copyright and changelog, compressed manual pages, the maintainer's address, the desktop entry
# and the .forge file type; lintian's errors when lintian is there), installs it with apt-get,
# runs the installed vorlen-cli from an empty folder on the sample archive and compares what it
# prints and writes with what the build folder's vorlen-cli does, then removes the package again,
# also when a step fails. Needs root or sudo; installs nothing but the package itself.
# usage: package-test.sh [BUILD]   (a configured and built folder, build/ by default)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd -P)
fail() { echo "package test FAILED: $*" >&2; exit 1; }

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if sudo -n true 2>/dev/null; then sudo="sudo -n"; else echo "package test skipped: needs root or sudo"; exit 0; fi
fi
if dpkg -s vorlen >/dev/null 2>&1; then
  echo "package test skipped: a vorlen package is on this machine already and would be replaced"
  exit 0
fi
apt=(env DEBIAN_FRONTEND=noninteractive $sudo apt-get -y -qq -o DPkg::Lock::Timeout=300)

tmp=$(mktemp -d)
chmod 755 "$tmp" # apt reads the package as its own unprivileged user
# No plug-ins of the user's own: each program loads its own.
export XDG_DATA_HOME="$tmp/data"
installed=false
cleanup() {
  if $installed || dpkg -s vorlen >/dev/null 2>&1; then
    "${apt[@]}" purge vorlen >/dev/null 2>&1 || echo "could not remove the vorlen package" >&2
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
(cd "$build" && rm -f vorlen_*.deb && cpack -G DEB) >"$tmp/cpack.log" 2>&1 || fail "cpack: $(cat "$tmp/cpack.log")"
debs=("$build"/vorlen_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack wrote no single vorlen_*.deb"
depends=$(dpkg-deb -f "${debs[0]}" Depends)
for lib in libqt6widgets6 liblzo2- libxcb1; do
  grep -qE "(^|, )$lib[a-z0-9.+-]*( |,|$)" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

maintainer=$(dpkg-deb -f "${debs[0]}" Maintainer)
grep -qE '^[^<>]+ <[^<>@ ]+@[^<> ]+>$' <<<"$maintainer" || fail "Maintainer is not NAME <ADDRESS>: $maintainer"
contents=$(dpkg-deb -c "${debs[0]}" | awk '{print $6}')
for f in ./usr/share/doc/vorlen/copyright ./usr/share/doc/vorlen/changelog.Debian.gz \
  ./usr/share/man/man1/vorlen.1.gz ./usr/share/man/man1/vorlen-cli.1.gz ./usr/share/mime/packages/vorlen.xml; do
  grep -qxF "$f" <<<"$contents" || fail "the package lacks $f"
done
if grep -E '^\./usr/share/man/.*[^z]$' <<<"$contents" | grep -v '/$' >/dev/null; then
  fail "uncompressed manual pages: $(grep -E '^\./usr/share/man/.*[^z]$' <<<"$contents" | grep -v '/$')"
fi
mkdir "$tmp/unpacked"
dpkg-deb -x "${debs[0]}" "$tmp/unpacked"
desktop-file-validate "$tmp/unpacked/usr/share/applications/vorlen.desktop" || fail "desktop entry rejected"
grep -qx 'MimeType=application/x-vorlen-forge;' "$tmp/unpacked/usr/share/applications/vorlen.desktop" ||
  fail "desktop entry declares no .forge type"
# Every licence of what the package holds or links, in the machine-readable form.
copyright=$tmp/unpacked/usr/share/doc/vorlen/copyright
for licence in 'Files: third_party/stb/\*' 'License: public-domain or Expat' '^License: Expat$' \
  '^License: public-domain$' 'liblzo2 \(liblzo2-2\), GPL-2\+' 'LGPL-3' 'libxcb \(libxcb1\), X11' \
  'libspng \(libspng0\)' 'libsquish \(libsquish0\)'; do
  grep -qE "$licence" "$copyright" || fail "the copyright file lacks $licence"
done
# The file type and menu databases are the system's, brought up to date by its triggers.
if grep -E '^\./usr/share/(mime/[^/]+|applications/mimeinfo\.cache)$' <<<"$contents"; then
  fail "the package holds a database of the desktop's"
fi
zcat "$tmp/unpacked/usr/share/doc/vorlen/changelog.Debian.gz" | head -1 |
  grep -qF "vorlen ($(dpkg-deb -f "${debs[0]}" Version))" || fail "changelog.Debian names another version"
if command -v lintian >/dev/null; then
  lintian "${debs[0]}" >"$tmp/lintian.log" 2>&1 || true
  if grep -q '^E: ' "$tmp/lintian.log"; then fail "lintian: $(grep '^E: ' "$tmp/lintian.log")"; fi
fi

deb=$tmp/$(basename "${debs[0]}")
cp "${debs[0]}" "$deb"
chmod 644 "$deb"

# Anything else apt would install stayed behind after the removal; the build's own packages
# provide every dependency, so ask for them instead of changing the machine.
others=$("${apt[@]}" --no-install-recommends -s install "$deb" | awk '$1 == "Inst" && $2 != "vorlen" {print $2}')
[ -z "$others" ] || fail "the package would also install: $others (missing from scripts/install-deps.sh?)"
installed=true
"${apt[@]}" --no-install-recommends install "$deb" >"$tmp/apt.log" 2>&1 || fail "apt-get install: $(cat "$tmp/apt.log")"

cli=$(dpkg -L vorlen | grep '/bin/vorlen-cli$')
plugins=$(dirname "$(dpkg -L vorlen | grep '/irvane\.so$')")
for f in "$(dpkg -L vorlen | grep '/bin/vorlen$')" "$cli" "$plugins/irvane.so"; do
  if ldd "$f" | grep -q "not found"; then fail "$f lacks libraries: $(ldd "$f" | grep 'not found')"; fi
done
[ "$("$cli" --version)" = "$("$build/vorlen-cli" --version)" ] || fail "installed --version differs"

"$build/tests/make-sample" "$tmp/sample.forge" >/dev/null
mkdir "$tmp/work" "$tmp/reference"
# The same command by both programs: the installed one from the empty folder, writing into it;
# the build's from the build folder, writing into the reference folder.
both() {
  local name=$1
  shift
  (cd "$tmp/work" && "$cli" "$@") >"$tmp/$name.installed" 2>"$tmp/$name.installed.log" ||
    fail "installed vorlen-cli $*: $(cat "$tmp/$name.installed.log")"
  (cd "$build" && ./vorlen-cli -C "$tmp/reference" "$@") >"$tmp/$name.build" 2>"$tmp/$name.build.log" ||
    fail "build vorlen-cli $*: $(cat "$tmp/$name.build.log")"
  cmp -s "$tmp/$name.installed" "$tmp/$name.build" ||
    fail "vorlen-cli $* prints otherwise: $(diff "$tmp/$name.build" "$tmp/$name.installed" || true)"
}
both list list "$tmp/sample.forge"
[ "$(grep '^Plugins folder: ' "$tmp/list.installed.log")" = "Plugins folder: $plugins" ] ||
  fail "log names other folders: $(cat "$tmp/list.installed.log")"
both list-expanded list -v "$tmp/sample.forge"
both extract extract "$tmp/sample.forge"
[ -f "$tmp/work/Menu_Main.data" ] || fail "extract wrote no Menu_Main.data"
both data-list data-list -v "$tmp/work/Menu_Main.data"
both data-extract data-extract "$tmp/work/Menu_Main.data"
diff -r "$tmp/reference" "$tmp/work" >&2 || fail "the installed vorlen-cli writes other files"

# From a folder with an empty "plugins" folder of its own (a mod's, say) the installed plug-in is
# still the one loaded: the working folder's is never looked at.
mkdir -p "$tmp/mod/plugins"
(cd "$tmp/mod" && "$cli" list "$tmp/sample.forge") >/dev/null 2>"$tmp/mod.log" ||
  fail "installed vorlen-cli in a folder with an empty plugins folder: $(cat "$tmp/mod.log")"
[ "$(grep '^Plugins folder: ' "$tmp/mod.log")" = "Plugins folder: $plugins" ] ||
  fail "log names other folders: $(cat "$tmp/mod.log")"

# The file type reached the desktop's database through shared-mime-info's trigger.
if command -v update-mime-database >/dev/null; then
  grep -qx 'application/x-vorlen-forge' /usr/share/mime/types || fail "the .forge type is not in the MIME database"
fi

# The installed window starts on its own libraries and keeps running until it is stopped.
mkdir "$tmp/home"
status=0
(cd "$tmp/home" && HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/home" QT_QPA_PLATFORM=offscreen \
  timeout 3 "$(dirname "$cli")/vorlen" >"$tmp/window.log" 2>&1) || status=$?
[ $status -eq 124 ] || fail "the installed window ended with status $status: $(cat "$tmp/window.log")"

echo "package test passed: $(basename "$deb") installs, runs from anywhere as the build does, and is removed"
