#!/usr/bin/env bash
# Runs the Khronos glTF Validator (the npm package gltf-validator) on binary glTF files; installs
# node and npm from Debian when they are missing and the validator into a cache folder when it is
# not there yet, so that a fresh machine gets it on its first run.
# usage: gltf_validate.sh FILE.glb...
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cache="${VORLEN_NPM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vorlen/gltf-validator}"
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null
fi
if [ ! -f "$cache/node_modules/gltf-validator/package.json" ]; then
  mkdir -p "$cache"
  npm install --silent --no-audit --no-fund --prefix "$cache" gltf-validator >/dev/null
fi
NODE_PATH="$cache/node_modules" exec node "$here/validate_gltf.js" "$@"
