// The preview of a mesh whose payload is arbitrary bytes, in memory through the engine, in a
// datafile that holds a whole material chain for the references to lead to; the first byte puts
// the mesh last or first. A preview, when given, holds triangles that name its vertices, parts
// that cover its triangles in order without a gap, images each of their own size, and no more
// than the mesh budget allows; it is given whenever the export writes the mesh's OBJ file.
#include <cstddef>
#include <cstdint>

#include "../tests/engine/engine_datafile.h"
#include "datafile_builder.h"
#include "engine/byte_source.h"
#include "fuzz_memory.h"
#include "mesh/mesh.h"
#include "mesh_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    static const fixtures::Bytes head = fixtures::RecordBytes(fixtures::HeadRecord());
    static const fixtures::Bytes chain = [] {
        fixtures::Bytes out;
        for (const auto &r :
             {fixtures::MaterialRecord("Mat", 0x20, 0x30), fixtures::TextureSetRecord("Set", 0x30, 0x40, 0x41, 0x52),
              fixtures::ReferenceRecord("DiffRef", 0x40, 0x50), fixtures::ReferenceRecord("NormRef", 0x41, 0x99),
              fixtures::TextureRecord("Diff", 0x50), fixtures::TextureRecord("Spec", 0x52)})
            fixtures::Append(out, fixtures::RecordBytes(r));
        return out;
    }();
    constexpr size_t kItems = 7;
    static fixtures::DataRecord mesh{.typeId = fixtures::kMeshType, .name = "Box", .id = 0x10};
    mesh.payload.assign(data + 1, data + size);
    const bool last = data[0] & 1;
    static fixtures::Bytes file;
    file = head;
    if (!last) fixtures::Append(file, fixtures::RecordBytes(mesh));
    fixtures::Append(file, chain);
    if (last) fixtures::Append(file, fixtures::RecordBytes(mesh));
    static irvane::binfile df;
    engine_datafile::List(file, "Model.data", df);
    fuzzing::Check(df.items.size() == kItems);
    const irvane::MemorySource source(file);
    const size_t index = last ? kItems - 1 : 0;

    static irvane::MeshPreviewModel preview;
    const bool shown = irvane::AssembleMeshPreview(df, index, source, preview, fuzzing::Quiet());
    static irvane::MemoryOutputs out;
    out.opened = 0;
    irvane::ExportMesh(df, index, source, out, fuzzing::Quiet());
    // The OBJ file takes more of each vertex and triangle than the preview does.
    fuzzing::Check(shown || out.opened == 0);
    if (!shown) return 0;

    const uint64_t vertices = preview.positions.size() / 3;
    fuzzing::Check(preview.positions.size() == 3 * vertices && preview.texcoords.size() == 2 * vertices);
    fuzzing::Check(preview.triangles.size() % 3 == 0);
    for (uint32_t v : preview.triangles)
        fuzzing::Check(v < vertices);
    uint64_t next = 0;
    for (const irvane::MeshPreviewPart &part : preview.parts) {
        fuzzing::Check(part.firstTriangle == next);
        next += part.triangleCount;
        fuzzing::Check(part.image >= -1 && part.image < static_cast<int32_t>(preview.images.size()));
    }
    fuzzing::Check(next == preview.triangles.size() / 3);
    for (const irvane::TextureImage &image : preview.images)
        fuzzing::Check(image.pixels.size() == 4 * uint64_t{image.width} * image.height && image.width == 4);
    fuzzing::Check(20 * vertices + 4 * preview.triangles.size() <= irvane::MeshBudget(source.Size()));
    return 0;
}
