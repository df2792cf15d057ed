#!/usr/bin/env bash
# Runs the test command N times (default 5) as a new user meets it: each run in a fresh clone of
# this repository's HEAD in a temporary folder, so with no build and no Wine prefix left from an
# earlier run. Prints pass or fail for each run and a summary, keeps the log of every run, and
# exits 1 unless every run passed.
#
# usage: soak.sh [N]
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-5}"
if ! [[ "$runs" =~ ^[1-9][0-9]{0,3}$ ]]; then
  echo "usage: soak.sh [N]   (N runs, 1 to 9999)" >&2
  exit 2
fi
repo="$PWD"
head="$(git rev-parse HEAD)"
[ -z "$(git status --porcelain --untracked-files=no)" ] || echo "soak: changes not committed are not tested"

root="$(mktemp -d /tmp/vorlen-soak-XXXXXX)"
clone="$root/vorlen"
# The contract check and the sample files lie beside the repository (beside its main checkout
# for a git worktree); the clones see the same folder beside them.
shared="$repo/../shared"
[ -d "$shared" ] || shared="$(git rev-parse --path-format=absolute --git-common-dir)/../../shared"
if [ -d "$shared" ]; then
  ln -s "$(cd "$shared" && pwd)" "$root/shared"
fi
cleanup() {
  if [ -d "$clone/build-windows/wine" ]; then
    WINEPREFIX="$clone/build-windows/wine" wineserver -k 2>/dev/null || true
  fi
  rm -rf "$clone"
}
trap cleanup EXIT

echo "soak: $runs runs of the test command on $head; logs in $root"
passed=0
for i in $(seq "$runs"); do
  cleanup
  log="$root/run$i.log"
  start=$SECONDS
  status=0
  {
    git clone -q --no-hardlinks "$repo" "$clone" && git -C "$clone" checkout -q "$head" &&
      bash "$clone/scripts/test.sh"
  } >"$log" 2>&1 </dev/null || status=$?
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
    echo "run $i: pass ($((SECONDS - start)) s)"
  else
    echo "run $i: FAIL with exit status $status ($((SECONDS - start)) s); the end of $log:"
    tail -n 25 "$log" | sed 's/^/    /'
  fi
done
echo "soak: $passed of $runs runs passed"
[ "$passed" -eq "$runs" ]
