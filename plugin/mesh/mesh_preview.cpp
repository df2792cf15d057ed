// A mesh read for a preview: the OBJ file's triangles in arrays, each part's diffuse texture
// decoded once, the arrays held to the mesh budget and the pictures to the picture budget.
#include <utility>

#include "datafile/resource_types.h"
#include "mesh/mesh.h"
#include "texture/texture.h"

namespace irvane {
namespace {

// Bytes a preview holds for each vertex (3 position floats, 2 texture coordinates) and triangle.
constexpr uint64_t kVertexBytes = 5 * sizeof(float), kTriangleBytes = 3 * sizeof(uint32_t);

} // namespace

bool AssembleMeshPreview(const binfile &df, size_t index, const ByteSource &bytes, MeshPreviewModel &preview,
                         Diagnostics &log) {
    preview = MeshPreviewModel{};
    MeshModel model;
    if (!ReadMesh(df, index, bytes, model, log)) return false;
    const auto &vertices = model.mesh.vertices;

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
    PreparedMesh mesh = PrepareMesh(df, bytes, std::move(model));
    preview.triangles = std::move(mesh.triangles);

    TexturesOnce<int32_t> decoded(PictureBudget(bytes.Size()));
    for (size_t o = 0; o < mesh.parts.size(); ++o) {
        const PreparedPart &prepared = mesh.parts[o];
        MeshPreviewPart part{prepared.firstTriangle, prepared.triangleCount, mesh.model.submeshes[o].material, -1};
        // The diffuse texture the exports follow the chain to, when it is a texture.
        const PreparedMaterial *material = MaterialOf(mesh, prepared);
        const int32_t texture = material ? material->textures.diffuse : -1;
        if (texture >= 0 && df.items[static_cast<size_t>(texture)].typeId == type_ids::TextureData)
            part.image = decoded.Get(texture, [&](uint64_t left) -> std::pair<int32_t, uint64_t> {
                const uint64_t before = left;
                std::optional<LevelPicture> picture =
                    PreviewLevelRgba(df, static_cast<size_t>(texture), bytes, 0, left, log);
                if (!picture) return {-1, 0};
                preview.images.push_back(std::move(picture->image));
                return {static_cast<int32_t>(preview.images.size() - 1), before - left};
            });
        preview.parts.push_back(std::move(part));
    }
    return true;
}

} // namespace irvane
