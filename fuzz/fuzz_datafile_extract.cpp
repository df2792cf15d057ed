// Lists an arbitrary file as a datafile and extracts every listed item, raw and converted, through
// the exports and real files (the converters read the datafile through their own streams).
#include <cstddef>
#include <cstdint>

#include "fuzz_common.h"

namespace {
int32_t g_items = 0;
void CountItem(const char *) { ++g_items; }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const auto path = (fuzzing::RunFolder() / "Input.data").string();
    fuzzing::WriteBytes(path, data, size);
    g_items = 0;
    ItemCallback callback = &CountItem;
    VorlenDataLoad(path.c_str(), &callback, 1);
    for (int32_t i = 0; i < g_items; ++i) {
        VorlenDataExtract(i, 0);
        VorlenDataExtract(i, 1);
    }
    VorlenDataExtract(g_items, 0); // one past the list
    fuzzing::Sweep();
    return 0;
}
