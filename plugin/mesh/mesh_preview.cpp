// A mesh read for a preview: the OBJ file's triangles in arrays, each part's diffuse texture
// decoded once, the arrays held to the mesh budget and the pictures to the picture budget.
#include <unordered_map>

#include "datafile/resource_types.h"
#include "mesh/mesh.h"
#include "texture/texture.h"

namespace irvane {
namespace {

// Bytes a preview holds for each vertex (3 position floats, 2 texture coordinates) and triangle.
constexpr uint64_t kVertexBytes = 5 * sizeof(float), kTriangleBytes = 3 * sizeof(uint32_t);

// The diffuse texture of material item `material`, through the chain the exports follow; -1
// when the chain breaks or leads to an item that is no texture.
int32_t DiffuseOf(const binfile &df, int32_t material, FileReader &in) {
    SilentDiagnostics quiet;
    const int32_t texture = TexturesOfMaterial(df, material, in, quiet).diffuse;
    if (texture < 0 || df.items[static_cast<size_t>(texture)].typeId != type_ids::TextureData) return -1;
    return texture;
}

} // namespace

bool AssembleMeshPreview(const binfile &df, size_t index, const ByteSource &bytes, MeshPreviewModel &preview,
                         Diagnostics &log) {
    preview = MeshPreviewModel{};
    MeshModel model;
    if (!ReadMesh(df, index, bytes, model, log)) return false;
    const auto &vertices = model.mesh.vertices;
    const auto &indices = model.mesh.indices;

    uint64_t need = kVertexBytes * vertices.size();
    for (const simplemesh &sub : model.submeshes) {
        const uint64_t part = kTriangleBytes * TrianglesInside(model, sub);
        need = part > UINT64_MAX - need ? UINT64_MAX : need + part;
    }
    const uint64_t budget = MeshBudget(bytes.Size());
    if (need > budget) {
        log.Line("! The mesh " + df.items[index].name + " would take up to " +
                 Decimal(static_cast<int64_t>(std::min<uint64_t>(need, INT64_MAX))) +
                 " bytes of vertices and triangles, and one mesh may hold only " +
                 Decimal(static_cast<int64_t>(budget)) +
                 " (64 times the datafile's size, or 256 MiB when that is more).");
        return false;
    }

    preview.positions.reserve(vertices.size() * 3);
    preview.texcoords.reserve(vertices.size() * 2);
    for (const MeshVertex &v : vertices) {
        preview.positions.insert(preview.positions.end(), {v.x, v.y, v.z});
        preview.texcoords.insert(preview.texcoords.end(), {v.u, v.v});
    }

    FileReader in(bytes);
    uint64_t pictures = PictureBudget(bytes.Size());
    std::unordered_map<int32_t, int32_t> imageOfTexture; // each texture decoded once
    std::unordered_map<int32_t, int32_t> textureOfMaterial;
    for (const simplemesh &sub : model.submeshes) {
        MeshPreviewPart part;
        part.firstTriangle = preview.triangles.size() / 3;
        const uint64_t inside = TrianglesInside(model, sub);
        for (uint64_t m = 0; m < inside; ++m) {
            const uint64_t p = uint64_t{sub.firstindex} + 3 * m;
            const uint32_t a = indices[p], b = indices[p + 1], c = indices[p + 2];
            if (a >= vertices.size() || b >= vertices.size() || c >= vertices.size()) continue;
            preview.triangles.insert(preview.triangles.end(), {a, b, c});
        }
        part.triangleCount = preview.triangles.size() / 3 - part.firstTriangle;
        const int32_t material = sub.refslot < model.refitems.size() ? model.refitems[sub.refslot] : -1;
        if (material >= 0) {
            auto known = textureOfMaterial.find(material);
            if (known == textureOfMaterial.end())
                known = textureOfMaterial.emplace(material, DiffuseOf(df, material, in)).first;
            if (const int32_t texture = known->second; texture >= 0) {
                auto decoded = imageOfTexture.find(texture);
                if (decoded == imageOfTexture.end()) {
                    std::optional<LevelPicture> picture =
                        PreviewLevelRgba(df, static_cast<size_t>(texture), bytes, 0, pictures, log);
                    int32_t slot = -1;
                    if (picture) {
                        slot = static_cast<int32_t>(preview.images.size());
                        preview.images.push_back(std::move(picture->image));
                    }
                    decoded = imageOfTexture.emplace(texture, slot).first;
                }
                part.image = decoded->second;
            }
        }
        part.material = sub.material;
        preview.parts.push_back(std::move(part));
    }
    return true;
}

} // namespace irvane
