// Loads an arbitrary file as a forge archive, shows and extracts every listed entry (decoded and
// raw), and rebuilds it with the first entry replaced and removed.
#include <cstddef>
#include <cstdint>

#include "fuzz_common.h"

namespace {
int32_t g_items = 0;
void CountItem(const char *) { ++g_items; }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const auto path = (fuzzing::RunFolder() / "Input.forge").string();
    const auto replacement = (fuzzing::RunFolder() / "Replacement.data").string();
    fuzzing::WriteBytes(path, data, size);
    // The replacement is the input's tail, so the record walk sees arbitrary bytes too.
    fuzzing::WriteBytes(replacement, data + size / 2, size - size / 2);
    g_items = 0;
    ItemCallback callback = &CountItem;
    VorlenLoad(path.c_str(), &callback, 1);
    for (int32_t i = 0; i < g_items && i < 64; ++i) {
        VorlenFileInfo(i, 0);
        VorlenExtract(i, 0);
        VorlenExtract(i, 1);
    }
    if (g_items > 0) {
        VorlenReplace(replacement.c_str(), 0);
        VorlenRemove(g_items - 1);
    }
    VorlenExtract(g_items, 0); // one past the list
    fuzzing::Sweep();
    return 0;
}
