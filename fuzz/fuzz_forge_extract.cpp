// Extracts every entry of an arbitrary forge archive, decoded and raw, in memory. An extraction
// is true exactly when its output was begun and finished.
#include <cstddef>
#include <cstdint>

#include "fuzz_memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzing::StartQuiet();
    const std::span<const uint8_t> archive(data, size);
    if (!fuzzing::LoadArchive(archive)) return 0;
    static irvane::MemoryOutputs outputs;
    const auto &entries = fuzzing::Archive().entries;
    for (size_t i = 0; i < entries.size() && i < 64; ++i) {
        for (bool dump : {false, true}) {
            irvane::SpanReader in(archive);
            const unsigned opened = outputs.opened;
            const bool ok = irvane::ExtractEntryFrom(fuzzing::Archive(), in, i, dump, outputs, fuzzing::Quiet());
            fuzzing::Check(ok == (outputs.opened == opened + 1 && outputs.writer.Closed()));
            // A dump holds the container from its third word on, at most a page more than its payload.
            if (ok && dump) fuzzing::Check(outputs.writer.Position() <= uint64_t{entries[i].datasize} + 2048);
        }
    }
    return 0;
}
