// A read mesh prepared once for the writers and the preview: the triangles each sub-mesh keeps
// and each material's textures.
#include "io/file_stream.h"
#include "mesh/mesh.h"

namespace irvane {

PreparedMesh PrepareMesh(const binfile &df, const ByteSource &bytes, MeshModel model) {
    PreparedMesh mesh;
    mesh.model = std::move(model);
    const MeshModel &m = mesh.model;
    const auto &indices = m.mesh.indices;
    const uint64_t vertexCount = m.mesh.vertices.size();
    FileReader in(bytes);
    mesh.parts.reserve(m.submeshes.size());
    for (const simplemesh &sub : m.submeshes) {
        PreparedPart part;
        part.firstTriangle = mesh.triangles.size() / 3;
        for (uint64_t t = 0; t < sub.trianglecount; ++t) {
            const uint64_t p = uint64_t{sub.firstindex} + 3 * t;
            // Positions only grow, so no later triangle of the group lies inside the array either.
            if (p + 2 >= indices.size()) {
                part.pastArray = sub.trianglecount - t;
                part.pastAt = p;
                break;
            }
            const uint32_t a = indices[p], b = indices[p + 1], c = indices[p + 2];
            if (a >= vertexCount || b >= vertexCount || c >= vertexCount) {
                ++part.outside;
                continue;
            }
            mesh.triangles.insert(mesh.triangles.end(), {a, b, c});
        }
        part.triangleCount = mesh.triangles.size() / 3 - part.firstTriangle;
        // A slot past the reference list resolves like a reference that names no item.
        part.material = sub.refslot < m.refitems.size() ? m.refitems[sub.refslot] : -1;
        if (part.material >= 0 && !mesh.materials.contains(part.material)) {
            CollectingDiagnostics lines;
            PreparedMaterial &material = mesh.materials[part.material];
            material.textures = TexturesOfMaterial(df, part.material, in, lines);
            material.lines = std::move(lines.lines);
        }
        mesh.parts.push_back(part);
    }
    return mesh;
}

const PreparedMaterial *MaterialOf(const PreparedMesh &mesh, const PreparedPart &part) {
    if (part.material < 0) return nullptr;
    const auto found = mesh.materials.find(part.material);
    return found == mesh.materials.end() ? nullptr : &found->second;
}

} // namespace irvane
