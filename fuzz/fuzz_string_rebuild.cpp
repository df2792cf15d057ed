// Rebuilds string packages from arbitrary text, in memory. Input: a byte that picks an item, a
// 32-bit length, a datafile, the text. The picked item of the arbitrary datafile is rebuilt as a
// string package whatever its type. Then the text rebuilds a well-formed package: the result
// must list as one record and survive a second extract-and-rebuild unchanged.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "datafile/datafile_ops.h"
#include "datafile_builder.h"
#include "fuzz_memory.h"

namespace {

irvane::binfile g_datafile;

// Lists `bytes` as the datafile "Words.data".
size_t List(std::span<const uint8_t> bytes) {
    g_datafile.path = "Words.data";
    irvane::SpanReader in(bytes);
    irvane::ListDatafile(in, g_datafile, fuzzing::Quiet(), {}, false);
    return g_datafile.items.size();
}

// Item `index` of the listed datafile `bytes` rebuilt from `source` and written into a copy of
// the datafile; false when the rebuild refuses the source.
bool Rebuild(std::span<const uint8_t> bytes, size_t index, std::span<const uint8_t> source,
             irvane::MemoryOutputs &outputs) {
    std::vector<uint8_t> text;
    irvane::SpanReader sourceIn(source);
    if (!irvane::ReadUnicodeSource(sourceIn, text, fuzzing::Quiet())) return false;
    irvane::MemoryWriter record;
    irvane::SpanReader in(bytes);
    try {
        if (!irvane::BuildStringPackage(in, g_datafile.items[index], text, record, fuzzing::Quiet())) return false;
    } catch (const std::runtime_error &) {
        return false; // a string id that is not a number, refused as the export refuses it
    }
    return irvane::WriteReplacedDatafile(g_datafile, in, index, record, outputs, fuzzing::Quiet());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzing::StartQuiet();
    const fuzzing::Parts parts = fuzzing::Split(data, size);
    // Most inputs get the byte order mark, so that the parser behind it is what gets explored.
    std::vector<uint8_t> source;
    if (!(parts.second.size() >= 2 && parts.second[0] == 0xFF && parts.second[1] == 0xFE)) source = {0xFF, 0xFE};
    source.insert(source.end(), parts.second.begin(), parts.second.end());

    static irvane::MemoryOutputs outputs;
    if (const size_t count = List(parts.first); count > 0) {
        const size_t index = parts.selector % count;
        if (Rebuild(parts.first, index, source, outputs)) List(outputs.writer.Bytes());
    }

    static const std::vector<uint8_t> original = [] {
        fixtures::DataRecord package;
        package.typeId = 0x6E3C9C6F;
        package.name = "Words";
        package.id = 1;
        package.payload = fixtures::StringPackagePayload({{1, u"one"}, {2, u"two"}});
        return fixtures::RecordBytes(package);
    }();
    fuzzing::Check(List(original) == 1);
    if (!Rebuild(original, 0, source, outputs)) return 0;
    const std::vector<uint8_t> first = outputs.writer.Bytes();
    fuzzing::Check(List(first) == 1);
    const irvane::binentry item = g_datafile.items[0];
    const auto from = static_cast<size_t>(irvane::PayloadOffset(item));
    fuzzing::Check(from <= first.size() && item.end == static_cast<int64_t>(first.size()));
    const std::vector<uint8_t> payload(first.begin() + static_cast<std::ptrdiff_t>(from), first.end());
    static irvane::MemoryOutputs text;
    fuzzing::Check(irvane::WriteStringPackageText(g_datafile, 0, payload, text, fuzzing::Quiet()));
    fuzzing::Check(Rebuild(first, 0, text.writer.Bytes(), outputs));
    fuzzing::Check(outputs.writer.Bytes() == first);
    return 0;
}
