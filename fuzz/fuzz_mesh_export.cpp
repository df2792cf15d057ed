// Exports a mesh whose payload is arbitrary bytes, in memory through the engine, in a datafile
// that holds a whole material chain for the references to lead to; the first byte puts the mesh
// last or first. An export that reads its mesh writes the OBJ file and then the MTL file last.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "../tests/engine/engine_datafile.h"
#include "datafile_builder.h"
#include "engine/byte_source.h"
#include "engine/diagnostics.h"
#include "io/file_stream.h"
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
    if (df.items.size() != kItems) std::abort();
    const irvane::MemorySource source(file);
    static irvane::SilentDiagnostics quiet;
    static irvane::MemoryOutputs out;
    out.opened = 0;
    const bool exported = irvane::ExportMesh(df, last ? kItems - 1 : 0, source, out, quiet);
    // Nothing at all, or the OBJ file, the textures and the MTL file last.
    if (exported && out.opened < 2) std::abort();
    if (out.opened > 0 && (out.opened < 2 || out.name != "Box.mtl" || !out.writer.Closed())) std::abort();

    // With the PNG pictures and the binary glTF as well: the glTF last, its length in its header.
    out.opened = 0;
    const bool withGltf = irvane::ExportMesh(df, last ? kItems - 1 : 0, source, out, quiet, {true, true});
    if (withGltf && !exported) std::abort();
    if (out.opened > 0) {
        const auto &glb = out.writer.Bytes();
        if (out.name != "Box.glb" || !out.writer.Closed() || glb.size() < 20 || glb.size() % 4 != 0) std::abort();
        if (glb[0] != 'g' || glb[1] != 'l' || glb[2] != 'T' || glb[3] != 'F') std::abort();
        if ((glb[8] | glb[9] << 8 | glb[10] << 16 | uint32_t{glb[11]} << 24) != glb.size()) std::abort();
    }
    return 0;
}
