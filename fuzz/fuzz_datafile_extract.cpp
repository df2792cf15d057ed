// Lists an arbitrary file as a datafile and extracts every listed item, raw and converted, in
// memory. A raw dump must be the item's bytes from its offset to the next item's or the end.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "datafile/datafile_ops.h"
#include "fuzz_memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static irvane::binfile df;
    static irvane::MemoryOutputs outputs;
    const irvane::MemorySource source({data, size});
    df.items.clear(); // a rejected head record would leave the last input's items
    irvane::LoadDatafile(source, "Input.data", df, fuzzing::Quiet(), {}, false);
    // Each input is a run of its own: no texture set dump carries over from the one before.
    outputs.runningPath.clear();
    outputs.runningText.clear();
    const auto count = static_cast<int32_t>(df.items.size());
    for (int32_t i = 0; i < count; ++i) {
        irvane::ExtractDataItem(df, i, source, false, outputs, fuzzing::Quiet());
        outputs.opened = 0;
        const bool dumped = irvane::ExtractDataItem(df, i, source, true, outputs, fuzzing::Quiet());
        const auto from = static_cast<size_t>(df.items[static_cast<size_t>(i)].offset);
        const auto to = static_cast<size_t>(irvane::ItemLimit(df, static_cast<size_t>(i), size));
        fuzzing::Check(dumped && outputs.opened == 1 && outputs.writer.Closed());
        fuzzing::Check(std::equal(outputs.writer.Bytes().begin(), outputs.writer.Bytes().end(), data + from, data + to));
    }
    fuzzing::Check(!irvane::ExtractDataItem(df, count, source, false, outputs, fuzzing::Quiet())); // one past the list
    return 0;
}
