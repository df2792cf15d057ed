// Removes an entry of an arbitrary forge archive, in memory. Input: a byte that picks the entry,
// then the archive. When the archive keeps its parts apart, the rebuilt archive must list one
// entry fewer, linked in order, and hold every kept entry's stretch unchanged at its listed offset.
#include <cstddef>
#include <cstdint>

#include "fuzz_memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzing::StartQuiet();
    if (size == 0) return 0;
    const std::span<const uint8_t> archive(data + 1, size - 1);
    if (!fuzzing::LoadArchive(archive) || fuzzing::Archive().entries.empty()) return 0;
    const size_t count = fuzzing::Archive().entries.size();
    const size_t index = data[0] % count;

    irvane::SpanReader in(archive);
    static irvane::MemoryOutputs outputs;
    if (!irvane::RemoveEntryFrom(fuzzing::Archive(), in, index, outputs, fuzzing::Quiet())) return 0;
    fuzzing::Check(outputs.writer.Closed());
    if (fuzzing::Archive().headerwords[1] != irvane::forge_format::kRemoveDirectoryAt ||
        !fuzzing::WellLaidOut(archive.size()))
        return 0;

    const irvane::scimitar before = fuzzing::Archive();
    const std::vector<uint8_t> &rebuilt = outputs.writer.Bytes();
    fuzzing::Check(fuzzing::LoadArchive(rebuilt) && fuzzing::Archive().entries.size() == count - 1);
    const irvane::scimitar &after = fuzzing::Archive();
    for (size_t j = 0, p = 0; j < count; ++j) {
        if (j == index) continue;
        fuzzing::Check(
            fuzzing::SameCarriedFields(before.entries[j], after.entries[p], before.records[j], after.records[p]));
        fuzzing::Check(after.records[p].next == (p + 2 == count ? -1 : static_cast<int32_t>(p + 1)));
        fuzzing::Check(after.records[p].previous == (p == 0 ? -1 : static_cast<int32_t>(p - 1)));
        fuzzing::Check(
            fuzzing::HoldsAt(rebuilt, after.entries[p].dataoffset, fuzzing::Stretch(archive, before.entries, j)));
        ++p;
    }
    return 0;
}
