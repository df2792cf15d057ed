#!/usr/bin/env bash
# Installs what is missing, builds, writes the bundled sample archive and works it with vorlen-cli:
# lists it, extracts every entry, then lists and extracts the first datafile taken out of it, the
# texture of the second and the mesh of the third.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build build -j"$(nproc)"
cd build
rm -rf sample && mkdir -p sample/out
tests/make-sample sample/sample.forge
echo "== plug-ins"
./vorlen-cli plugins
echo "== entries of the sample archive"
./vorlen-cli list -v sample/sample.forge
echo "== extracting them into build/sample/out"
./vorlen-cli extract -C sample/out sample/sample.forge
echo "== resources of Menu_Main.data"
./vorlen-cli data-list -v sample/out/Menu_Main.data
./vorlen-cli data-extract -C sample/out sample/out/Menu_Main.data
echo "== the texture of Rock_Texture.data as a DDS file"
./vorlen-cli data-extract -C sample/out sample/out/Rock_Texture.data Tex_Rock
echo "== the crate of Crate_Mesh.data as an OBJ model with its MTL library and TGA textures"
./vorlen-cli data-extract -C sample/out sample/out/Crate_Mesh.data Crate_Mesh
echo "== written"
ls -l sample/out
