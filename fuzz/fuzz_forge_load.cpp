// Reads an arbitrary file as a forge archive, in memory, and shows every listed entry.
#include <cstddef>
#include <cstdint>

#include "fuzz_memory.h"

namespace {
size_t g_lines = 0;
void CountLine(const char *) { ++g_lines; }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzing::StartQuiet();
    g_lines = 0;
    irvane::SpanReader in({data, size});
    const bool loaded =
        irvane::ReadArchiveIndex(in, "Input.forge", fuzzing::Archive(), fuzzing::Quiet(), &CountLine, size % 2 == 1);
    const auto &a = fuzzing::Archive();
    // Every listed entry has its two table records, and a failed load lists nothing it keeps.
    fuzzing::Check(a.entries.size() == a.records.size());
    fuzzing::Check(loaded ? g_lines == a.entries.size() : a.entries.empty() || g_lines == 0);
    for (size_t i = 0; i < a.records.size() && i < 64; ++i) {
        fuzzing::Check(a.records[i].name.size() <= irvane::kNameFieldSize + 8);
        irvane::LogEntryInfo(a, static_cast<int32_t>(i), fuzzing::Quiet());
    }
    return 0;
}
