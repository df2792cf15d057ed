// Lists an arbitrary file as a datafile, in memory. The items must lie in the file, in order.
#include <cstddef>
#include <cstdint>

#include "datafile/datafile_ops.h"
#include "fuzz_memory.h"

namespace {
size_t g_lines = 0;
void CountLine(const char *) { ++g_lines; }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static irvane::binfile df;
    g_lines = 0;
    const irvane::MemorySource source({data, size});
    irvane::LoadDatafile(source, "Input.data", df, fuzzing::Quiet(), &CountLine, size % 2 == 1);
    const auto &items = df.items;
    fuzzing::Check(g_lines == 0 || g_lines == items.size());
    if (g_lines == 0) return 0;
    int64_t previous = -1;
    for (const irvane::binentry &item : items) {
        fuzzing::Check(item.offset > previous && item.offset < static_cast<int64_t>(size));
        fuzzing::Check(item.end > item.offset && item.end <= static_cast<int64_t>(size));
        fuzzing::Check(item.name.size() <= irvane::kShortNameLength);
        previous = item.offset;
    }
    return 0;
}
