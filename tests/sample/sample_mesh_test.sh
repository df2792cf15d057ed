#!/usr/bin/env bash
# The sample archive's crate as a user gets it: make-sample writes the archive, vorlen-cli takes
# Crate_Mesh.data out of it and exports the mesh, and assimp loads the model, converts it to a
# binary glTF with every texture the materials name embedded, and gives the embedded textures
# back byte for byte as the export wrote them. Then the export's own binary glTF (--gltf, with the
# PNG files of --png): the Khronos glTF Validator finds no error in it, and assimp loads it with
# its meshes, materials and the PNG pictures embedded byte for byte as the PNG files.
# usage: sample_mesh_test.sh BUILD
set -euo pipefail
build="$(cd "$1" && pwd)"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v assimp >/dev/null || fail "assimp is not installed (scripts/install-deps.sh installs assimp-utils)"

cd "$tmp"
"$build/tests/make-sample" sample.forge >/dev/null
cli() { "$build/vorlen-cli" --plugin-dir "$build/plugins" "$@"; }
cli extract sample.forge Crate_Mesh.data 2>extract.log || fail "extract: $(cat extract.log)"
mkdir model
cli data-extract -C model Crate_Mesh.data Crate_Mesh 2>export.log || fail "data-extract: $(cat export.log)"
grep -qx "1 files extracted." export.log || fail "the mesh was not counted: $(cat export.log)"
if grep -q '^! ' export.log; then fail "the export gave up on something: $(cat export.log)"; fi
written=$(cd model && ls | tr '\n' ' ')
[ "$written" = "Crate_Mesh.mtl Crate_Mesh.obj Tex_Crate_Lid.tga Tex_Crate_Normal.tga Tex_Crate_Wood.tga " ] ||
  fail "the export wrote: $written"
# Each texture once, although the lids name theirs twice and both materials the normal map.
[ "$(grep -c '^+ Extracting Tex_' export.log)" = 3 ] || fail "textures converted more than once: $(cat export.log)"

cd model
# Statistics of a summary line: "Faces:   12" gives 12.
field() { sed -n "s/^$2: *\([0-9][0-9]*\)\$/\1/p" <<<"$1"; }
info=$(assimp info Crate_Mesh.obj 2>&1) || fail "assimp info: $info"
[ "$(field "$info" Meshes)" = 2 ] || fail "not two meshes: $info"
[ "$(field "$info" Vertices)" = 24 ] || fail "not 24 vertices: $info"
[ "$(field "$info" Faces)" = 12 ] || fail "not 12 faces: $info"
[ "$(field "$info" Materials)" = 2 ] || fail "not two materials: $info"
for material in Mat_Crate_Wood Mat_Crate_Lid; do
  grep -qF "'$material'" <<<"$info" || fail "no material $material: $info"
done

# Embedding reads each texture file that a map line names: a map line whose file is missing or
# unreadable gives one embedded texture less (five map lines in all).
out=$(assimp export Crate_Mesh.obj ../crate.glb -embtex 2>&1) || fail "assimp export: $out"
glb=$(assimp info ../crate.glb 2>&1) || fail "assimp info of the glTF: $glb"
[ "$(field "$glb" 'Textures (embed.)')" = 5 ] || fail "not five embedded textures: $glb"
[ "$(field "$glb" Faces)" = 12 ] || fail "the glTF lost faces: $glb"
mkdir ../embedded
(cd ../embedded && assimp extract ../crate.glb >/dev/null 2>&1) || fail "assimp extract failed"
count=0
shopt -s dotglob # the files it writes are named after the model, "._img0.tga" for this one
for picture in ../embedded/*; do
  cmp -s "$picture" Tex_Crate_Wood.tga || cmp -s "$picture" Tex_Crate_Lid.tga ||
    cmp -s "$picture" Tex_Crate_Normal.tga || fail "embedded $(basename "$picture") is none of the TGA files"
  count=$((count + 1))
done
[ "$count" = 5 ] || fail "assimp gave back $count textures"

cd "$tmp"
mkdir gltf
cli data-extract --gltf --png -C gltf Crate_Mesh.data Crate_Mesh 2>gltf.log || fail "data-extract --gltf: $(cat gltf.log)"
if grep -q '^! ' gltf.log; then fail "the glTF export gave up on something: $(cat gltf.log)"; fi
written=$(cd gltf && ls | tr '\n' ' ')
[ "$written" = "Crate_Mesh.glb Crate_Mesh.mtl Crate_Mesh.obj Tex_Crate_Lid.png Tex_Crate_Lid.tga \
Tex_Crate_Normal.png Tex_Crate_Normal.tga Tex_Crate_Wood.png Tex_Crate_Wood.tga " ] || fail "the glTF export wrote: $written"
report=$(bash "$here/../gltf/gltf_validate.sh" gltf/Crate_Mesh.glb 2>&1) || fail "the glTF Validator: $report"
glb=$(assimp info gltf/Crate_Mesh.glb 2>&1) || fail "assimp info of the export's glTF: $glb"
[ "$(field "$glb" Meshes)" = 2 ] || fail "not two meshes in the glTF: $glb"
[ "$(field "$glb" Faces)" = 12 ] || fail "not 12 faces in the glTF: $glb"
[ "$(field "$glb" Vertices)" = 24 ] || fail "not 24 vertices in the glTF: $glb"
[ "$(field "$glb" Materials)" = 2 ] || fail "not two materials in the glTF: $glb"
[ "$(field "$glb" 'Textures (embed.)')" = 3 ] || fail "not three embedded textures in the glTF: $glb"
mkdir own
(cd own && assimp extract ../gltf/Crate_Mesh.glb >/dev/null 2>&1) || fail "assimp extract of the glTF failed"
count=0
for picture in own/*; do
  cmp -s "$picture" gltf/Tex_Crate_Wood.png || cmp -s "$picture" gltf/Tex_Crate_Lid.png ||
    cmp -s "$picture" gltf/Tex_Crate_Normal.png || fail "embedded $(basename "$picture") is none of the PNG files"
  count=$((count + 1))
done
[ "$count" = 3 ] || fail "assimp gave back $count textures of the glTF"
echo "sample mesh: 2 meshes, 24 vertices, 12 faces, 2 materials, 5 texture maps embedded; its glTF valid with 3 PNG pictures"
