// Replaces an entry of an arbitrary forge archive by an arbitrary datafile, in memory. Input: a
// byte that picks the entry, a 32-bit length, the archive, the new file. When the archive keeps
// its parts apart, the rebuilt archive must list the same entries, give back the new file for
// the replaced entry and hold every other entry's stretch unchanged at its listed offset.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "fuzz_memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzing::StartQuiet();
    const fuzzing::Parts parts = fuzzing::Split(data, size);
    if (!fuzzing::LoadArchive(parts.first) || fuzzing::Archive().entries.empty()) return 0;
    const size_t count = fuzzing::Archive().entries.size();
    const size_t index = parts.selector % count;

    irvane::SpanReader file(parts.second);
    std::optional<irvane::NewContainer> container =
        irvane::BuildContainer(fuzzing::Archive(), file, index, fuzzing::Quiet());
    if (!container) return 0;
    irvane::SpanReader archive(parts.first);
    static irvane::MemoryOutputs outputs;
    if (!irvane::WriteReplacedArchive(fuzzing::Archive(), archive, index, *container, outputs, fuzzing::Quiet()))
        return 0;
    fuzzing::Check(outputs.writer.Closed());
    if (!fuzzing::WellLaidOut(parts.first.size())) return 0;

    const irvane::scimitar before = fuzzing::Archive();
    const std::vector<uint8_t> &rebuilt = outputs.writer.Bytes();
    fuzzing::Check(fuzzing::LoadArchive(rebuilt) && fuzzing::Archive().entries.size() == count);
    const irvane::scimitar &after = fuzzing::Archive();
    for (size_t j = 0; j < count; ++j) {
        if (j == index) continue;
        fuzzing::Check(
            fuzzing::SameCarriedFields(before.entries[j], after.entries[j], before.records[j], after.records[j]));
        fuzzing::Check(before.records[j].name == after.records[j].name);
        fuzzing::Check(
            fuzzing::HoldsAt(rebuilt, after.entries[j].dataoffset, fuzzing::Stretch(parts.first, before.entries, j)));
    }
    fuzzing::Check(after.entries[index].dataoffset == before.entries[index].dataoffset);
    static irvane::MemoryOutputs extracted;
    irvane::SpanReader in(rebuilt);
    fuzzing::Check(irvane::ExtractEntryFrom(fuzzing::Archive(), in, index, false, extracted, fuzzing::Quiet()));
    fuzzing::Check(std::equal(extracted.writer.Bytes().begin(), extracted.writer.Bytes().end(), parts.second.begin(),
                              parts.second.end()));
    return 0;
}
