// "3D Mesh" resources: reading the mesh payload into a model, and writing it as a Wavefront OBJ
// model with an MTL material library whose textures are converted to TGA files.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "datafile/binfile.h"
#include "datafile/resource_types.h"
#include "engine/byte_source.h"
#include "engine/diagnostics.h"
#include "io/file_stream.h"
#include "texture/texture.h"

namespace irvane {

struct MeshVertex {
    float x = 0, y = 0, z = 0, u = 0, v = 0;
};

struct meshdata {
    std::vector<MeshVertex> vertices;
    // The index values that lie inside the record: at most `indexlength` of them.
    std::vector<uint16_t> indices;
};

struct simplemesh {
    uint32_t leadword = 0;
    uint32_t vertexcount = 0;
    uint32_t firstindex = 0;
    uint32_t trianglecount = 0;
    uint32_t refslot = 0;
    std::string material;
};

// Everything one export needs; lives for one ExportMesh call.
struct MeshModel {
    meshdata mesh;
    uint32_t indexlength = 0; // as the header gives it
    std::vector<simplemesh> submeshes;
    std::vector<uint32_t> meshrefs;
    // Per entry of meshrefs: the item it names, or -1 (also for entries no sub-mesh uses).
    std::vector<int32_t> refitems;
};

// Reads the "3D Mesh" item at `index` of `df`, whose bytes are `bytes`, into `model`, logging as
// it goes. False (after its log line) when the payload cannot be read as a mesh; nothing is read
// from outside the item's bytes.
bool ReadMesh(const binfile &df, size_t index, const ByteSource &bytes, MeshModel &model, Diagnostics &log);
// The same on payload bytes already in memory; safe on arbitrary bytes. Material references are
// resolved against the items of `df` through its id index.
bool ReadMeshPayload(const binfile &df, std::span<const uint8_t> payload, const std::string &itemName, MeshModel &model,
                     Diagnostics &log);

// The textures of one material, as item indices; -1 where the chain breaks.
struct MaterialTextures {
    int32_t diffuse = -1, normal = -1, specular = -1;
};
// Follows the material item `material` of `df` through its texture set (and the reference item
// a set's identifier may name) to its diffuse, normal and specular textures, reading only inside
// each item's bytes through `in`, a reader over the datafile; an item too short for the
// identifier it should hold ends the chain with a "- " line. The type of the items found is not
// checked: the OBJ's, the glTF's and the preview's materials all take this one chain.
MaterialTextures TexturesOfMaterial(const binfile &df, int32_t material, FileReader &in, Diagnostics &log);

// The most bytes of one mesh's own output (its OBJ file, its glTF geometry, its preview's arrays;
// pictures count apart): the same measure as PictureBudget, so that sub-meshes that all cover
// the same triangles cannot make a small datafile write any amount.
inline uint64_t MeshBudget(uint64_t datafileSize) { return PictureBudget(datafileSize); }
// The triangles of `sub` that lie inside the index array: the most faces its group or primitive
// takes.
uint64_t TrianglesInside(const MeshModel &model, const simplemesh &sub);
// The most bytes the OBJ file of `model` takes, its group lines naming the item `itemName`.
uint64_t ObjBytesBound(const MeshModel &model, const std::string &itemName);

// One sub-mesh as every writer and the preview take it: the triangles it keeps, and what it
// leaves out, for the OBJ file to say so where it always said so.
struct PreparedPart {
    uint64_t firstTriangle = 0, triangleCount = 0; // into PreparedMesh::triangles
    uint64_t pastArray = 0;                        // triangles past the index array, the rest of the group
    uint64_t pastAt = 0;                           // the index position of the first of them
    uint64_t outside = 0;                          // triangles that name vertices past the mesh's
    int32_t material = -1;                         // the material item its reference names, or -1
};
// A material's textures, found once for a mesh; `lines` are what finding them logged, which each
// consumer that logs the chain repeats when it first reaches the material.
struct PreparedMaterial {
    MaterialTextures textures;
    std::vector<std::string> lines;
};
// A read mesh with the rule of which triangles it keeps applied once: a triangle inside the index
// array whose three vertices the mesh has, the rest of a sub-mesh's triangles left out from the
// first that lies past the array. The OBJ file, the MTL file, the glTF and the preview read it.
struct PreparedMesh {
    MeshModel model;
    // 3 vertex indices a triangle, each below the vertex count; the parts' runs one after another.
    std::vector<uint32_t> triangles;
    std::vector<PreparedPart> parts;                         // one a sub-mesh
    std::unordered_map<int32_t, PreparedMaterial> materials; // by material item
};
// Prepares `model`, read from the datafile `df` whose bytes are `bytes`, following each material
// its sub-meshes name to its textures (TexturesOfMaterial). Logs nothing; the caller has held the
// model's output to its budget. Safe on arbitrary bytes.
PreparedMesh PrepareMesh(const binfile &df, const ByteSource &bytes, MeshModel model);
// The prepared material of `part`, or nullptr for a part whose reference names no item.
const PreparedMaterial *MaterialOf(const PreparedMesh &mesh, const PreparedPart &part);

// Each texture of one export or preview made once into a Result (a file written, a picture held),
// all of them together within one budget. The first Get of a texture calls `make(left)`, which
// returns the result and what it took of `left`, the budget not yet spent.
template <class Result> class TexturesOnce {
public:
    explicit TexturesOnce(uint64_t budget) : left_(budget) {}
    template <class Make> const Result &Get(int32_t texture, Make &&make) {
        auto found = made_.find(texture);
        if (found == made_.end()) {
            auto [result, spent] = make(left_);
            left_ -= spent;
            found = made_.emplace(texture, std::move(result)).first;
        }
        return found->second;
    }

private:
    uint64_t left_;
    std::unordered_map<int32_t, Result> made_;
};

// A mesh as a preview shows it: the OBJ file's triangles, one part a sub-mesh, each part's
// diffuse texture decoded once.
struct MeshPreviewPart {
    uint64_t firstTriangle = 0, triangleCount = 0;
    std::string material;
    int32_t image = -1; // into images; -1 when the datafile holds no texture for it
};
struct MeshPreviewModel {
    std::vector<float> positions;    // 3 a vertex
    std::vector<float> texcoords;    // 2 a vertex
    std::vector<uint32_t> triangles; // 3 vertex indices a triangle, each below the vertex count
    std::vector<MeshPreviewPart> parts;
    std::vector<TextureImage> images; // RGBA8, the first stored row at the top
};
// Reads the "3D Mesh" item at `index` into `preview`: false (after its line) when the mesh cannot
// be read or its arrays would take more than MeshBudget; the diffuse textures are held within
// PictureBudget, a texture that does not fit leaving its parts without one. Safe on arbitrary
// bytes.
bool AssembleMeshPreview(const binfile &df, size_t index, const ByteSource &bytes, MeshPreviewModel &preview,
                         Diagnostics &log);

// The name of the export's files without their extension: the item's output name, with control
// bytes made "_" so that the OBJ's mtllib line holds it.
std::string MeshOutputBase(const binfile &df, size_t index);

// Exports the "3D Mesh" item at `index` as NAME.obj and NAME.mtl with the textures its materials
// name (with PNG files of the textures and NAME.glb as asked); false, with no file written, when
// the mesh cannot be read, and false after writing the files when a texture the MTL or the glTF
// names is not written. Failures to create or write a file throw IoError.
template <class Outputs>
bool ExportMesh(const binfile &df, size_t index, const ByteSource &bytes, Outputs &out, Diagnostics &log,
                AlsoWrite also = {});
template <class Outputs>
void WriteMeshObj(const binfile &df, size_t index, const PreparedMesh &mesh, Outputs &out, Diagnostics &log);
// Writes the MTL file and converts each texture it names once (to TGA, and to PNG with `png`),
// all of them together within PictureBudget of TGA and PNG pixel bytes; false when one of them
// is not written.
template <class Outputs>
bool WriteMeshMtl(const binfile &df, size_t index, const ByteSource &bytes, const PreparedMesh &mesh, Outputs &out,
                  Diagnostics &log, bool png = false);
// Writes NAME.glb: a binary glTF 2.0 model of one mesh with a primitive for each sub-mesh that
// has triangles (the OBJ's faces), and a material for each with its textures embedded as PNG,
// their decoded pixels held within PictureBudget; false, after writing the file, when a texture
// its materials name could not be embedded.
template <class Outputs>
bool WriteMeshGlb(const binfile &df, size_t index, const ByteSource &bytes, const PreparedMesh &mesh, Outputs &out,
                  Diagnostics &log);

// Writes `value` as OBJ text: rounded half away from zero to seven significant digits or six
// decimals, whichever keeps fewer, then shown with six decimals and "." whatever the locale.
// Needs kObjNumberMax bytes at `out`; returns the length written.
constexpr size_t kObjNumberMax = 64;
size_t FormatObjNumber(float value, char *out);
std::string ObjNumber(float value);

} // namespace irvane
