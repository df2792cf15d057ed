// Exports a mesh whose payload is arbitrary bytes, in a datafile that holds a whole material
// chain for the references to lead to; the first byte puts the mesh last or first.
#include <cstddef>
#include <cstdint>

#include "datafile_builder.h"
#include "fuzz_common.h"
#include "mesh_builder.h"

namespace {

int32_t g_items = 0;
void CountItem(const char *) { ++g_items; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const auto path = (fuzzing::RunFolder() / "Model.data").string();
    fixtures::DataRecord mesh;
    mesh.typeId = fixtures::kMeshType;
    mesh.name = "Box";
    mesh.id = 0x10;
    mesh.payload.assign(data + 1, data + size);
    std::vector<fixtures::DataRecord> items{fixtures::MaterialRecord("Mat", 0x20, 0x30),
                                            fixtures::TextureSetRecord("Set", 0x30, 0x40, 0x41, 0x52),
                                            fixtures::ReferenceRecord("DiffRef", 0x40, 0x50),
                                            fixtures::ReferenceRecord("NormRef", 0x41, 0x99),
                                            fixtures::TextureRecord("Diff", 0x50),
                                            fixtures::TextureRecord("Spec", 0x52)};
    if (data[0] & 1) {
        items.push_back(mesh);
    } else {
        items.insert(items.begin(), mesh);
    }
    fixtures::Bytes file = fixtures::DatafileBytes(fixtures::HeadRecord(), items);
    fuzzing::WriteBytes(path, file.data(), file.size());
    g_items = 0;
    ItemCallback callback = &CountItem;
    VorlenDataLoad(path.c_str(), &callback, 0);
    VorlenDataExtract((data[0] & 1) ? g_items - 1 : 0, 0);
    fuzzing::Sweep();
    return 0;
}
