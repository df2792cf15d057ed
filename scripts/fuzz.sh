#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset) and runs each for a number of seconds on seeds it
# generates. Usage: scripts/fuzz.sh [seconds per target, default 11: seventeen targets, about
# three minutes in all]. Exits non-zero when a target finds a crash; the crashing input
# is kept under build-fuzz/artifacts/.
set -euo pipefail

seconds="${1:-11}"
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

cmake --preset fuzz >/dev/null
cmake --build build-fuzz -j8 --target fuzz_targets

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
artifacts="$root/build-fuzz/artifacts"
mkdir -p "$artifacts"
build-fuzz/make_fuzz_seeds "$work/seeds"

status=0
for target in build-fuzz/fuzz_*; do
  [ -x "$target" ] && [ -f "$target" ] || continue
  name="$(basename "$target")"
  corpus="$work/corpus/$name"
  mkdir -p "$corpus" "$work/seeds/$name"
  echo "== $name: $seconds s"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$artifacts/$name-" "$corpus" "$work/seeds/$name" >"$work/$name.log" 2>&1; then
    tail -n 60 "$work/$name.log"
    echo "!! $name found a crash; input kept in $artifacts/" >&2
    status=1
  else
    grep -E '^stat::number_of_executed_units|^Done |DONE ' "$work/$name.log" || tail -n 3 "$work/$name.log"
  fi
done
exit "$status"
