// Rebuilds an arbitrary forge archive with several of its entries stored anew at once, in
// memory. Input: a byte whose bits pick the entries (entry i when bit i mod 8 is set; up to 64),
// a 32-bit length, the archive, then the new files: the rest cut in equal parts. The new data
// is compressed with LZO1X or stored, by the parity of the byte and the number picked. When the
// archive keeps its parts apart, the rebuilt archive must list the same entries, give back each
// new file for its entry, and hold every other entry's stretch and table fields unchanged.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "archive/compress_blocks.h"
#include "engine/byte_source.h"
#include "fuzz_memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzing::StartQuiet();
    const fuzzing::Parts parts = fuzzing::Split(data, size);
    if (!fuzzing::LoadArchive(parts.first) || fuzzing::Archive().entries.empty()) return 0;
    const size_t count = fuzzing::Archive().entries.size();

    std::vector<size_t> picked;
    for (size_t i = 0; i < count && picked.size() < 64; ++i)
        if (parts.selector >> (i % 8) & 1) picked.push_back(i);
    if (picked.empty()) return 0;
    const size_t share = parts.second.size() / picked.size();
    std::deque<irvane::MemorySource> files;
    for (size_t k = 0; k < picked.size(); ++k)
        files.emplace_back(parts.second.subspan(k * share, share));
    std::vector<irvane::EntryReplacement> replacements;
    for (size_t k = 0; k < picked.size(); ++k)
        replacements.push_back({static_cast<int32_t>(picked[k]), &files[k]});

    const irvane::MemorySource archive(parts.first);
    static irvane::MemoryOutputs outputs;
    outputs.opened = 0;
    const irvane::RebuildPacking packing{(picked.size() + parts.selector) % 2 == 0, 1};
    if (!irvane::RebuildArchive(fuzzing::Archive(), archive, replacements, "Input.forge", outputs, fuzzing::Quiet(),
                                packing))
        return 0;
    fuzzing::Check(outputs.writer.Closed());
    if (!fuzzing::WellLaidOut(parts.first.size())) return 0;

    const irvane::scimitar before = fuzzing::Archive();
    const std::vector<uint8_t> rebuilt = outputs.writer.Bytes();
    fuzzing::Check(fuzzing::LoadArchive(rebuilt) && fuzzing::Archive().entries.size() == count);
    const irvane::scimitar &after = fuzzing::Archive();
    size_t k = 0;
    static irvane::MemoryOutputs extracted;
    for (size_t j = 0; j < count; ++j) {
        if (k < picked.size() && picked[k] == j) {
            irvane::SpanReader in(rebuilt);
            fuzzing::Check(irvane::ExtractEntryFrom(after, in, j, false, extracted, fuzzing::Quiet()));
            const auto file = parts.second.subspan(k * share, share);
            fuzzing::Check(
                std::equal(extracted.writer.Bytes().begin(), extracted.writer.Bytes().end(), file.begin(), file.end()));
            ++k;
            continue;
        }
        fuzzing::Check(
            fuzzing::SameCarriedFields(before.entries[j], after.entries[j], before.records[j], after.records[j]));
        fuzzing::Check(before.records[j].name == after.records[j].name);
        fuzzing::Check(
            fuzzing::HoldsAt(rebuilt, after.entries[j].dataoffset, fuzzing::Stretch(parts.first, before.entries, j)));
    }
    return 0;
}
