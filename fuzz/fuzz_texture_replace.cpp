// Replaces a texture from arbitrary DDS bytes, in memory through the engine. A rebuilt datafile
// must list the same items, keep the records around the texture unchanged, and give back on
// extraction the DDS file's pixel data, as many bytes as its levels call for and never more than
// the file holds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../tests/engine/engine_datafile.h"
#include "datafile_builder.h"
#include "engine/byte_source.h"
#include "engine/diagnostics.h"
#include "io/file_stream.h"
#include "texture/texture.h"
#include "texture_builder.h"

namespace {

uint32_t U32At(const std::vector<uint8_t> &bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

uint64_t PixelsAt(const std::vector<uint8_t> &dds) {
    return std::max<uint64_t>(uint64_t{U32At(dds, 4)} + 4, 128) + (std::memcmp(&dds[84], "DX10", 4) == 0 ? 20 : 0);
}

// What a DXT1 file's header calls for: every level its mip count states (with the count's flag;
// one level without), or, without the flag, a linear size beyond the top level taken whole.
uint64_t ExpectedPixelBytes(const std::vector<uint8_t> &dds) {
    const uint32_t flags = U32At(dds, 8), linear = U32At(dds, 20), mips = U32At(dds, 28);
    uint64_t w = U32At(dds, 16), h = U32At(dds, 12);
    auto level = [](uint64_t x, uint64_t y) {
        return std::max<uint64_t>(1, (x + 3) / 4) * std::max<uint64_t>(1, (y + 3) / 4) * 8;
    };
    if (!(flags & 0x20000) && (flags & 0x80000) && linear > level(w, h)) return linear;
    uint64_t total = 0;
    for (uint32_t i = 0; i < ((flags & 0x20000) && mips > 1 ? mips : 1);
         ++i, w = std::max<uint64_t>(1, w / 2), h = std::max<uint64_t>(1, h / 2))
        total += level(w, h);
    return total;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const fixtures::DataRecord next{
        .typeId = 0xDA431C16, .name = "Next", .id = 2, .payload = std::vector<uint8_t>(16, 0xEE)};
    static const std::vector<uint8_t> original = [] {
        fixtures::TextureSpec spec;
        spec.width = spec.height = 8;
        spec.mipcount = 2;
        spec.pixels = std::vector<uint8_t>(40, 0x11);
        return fixtures::DatafileBytes(fixtures::HeadRecord(), {fixtures::TextureRecord("Tex", spec), next});
    }();
    static const irvane::MemorySource source(original);
    static irvane::binfile df, rebuiltDf;
    static irvane::SilentDiagnostics quiet;
    static irvane::MemoryOutputs out;
    static irvane::MemoryWriter record;
    if (df.items.empty()) engine_datafile::List(original, "Rock.data", df);
    if (df.items.size() != 2) std::abort();

    // Most inputs get the magic, so that what lies behind it is what gets explored.
    std::vector<uint8_t> dds;
    if (!(size >= 4 && std::memcmp(data, "DDS ", 4) == 0)) dds = {'D', 'D', 'S', ' '};
    dds.insert(dds.end(), data, data + size);
    const irvane::MemorySource ddsSource(dds);

    if (irvane::ReplaceTextureFromDdsSource(df, 0, source, ddsSource, "new.dds", record, quiet)) {
        // The datafile with the texture's record exchanged, as the replacement writes it.
        const auto &item = df.items[0];
        std::vector<uint8_t> rebuilt(original.begin(), original.begin() + item.offset);
        rebuilt.insert(rebuilt.end(), record.Bytes().begin(), record.Bytes().end());
        rebuilt.insert(rebuilt.end(), original.begin() + item.end, original.end());
        const auto tail = fixtures::RecordBytes(next);
        if (rebuilt.size() < tail.size() || !std::equal(tail.begin(), tail.end(), rebuilt.end() - tail.size()))
            std::abort();
        engine_datafile::List(rebuilt, "RockNEW", rebuiltDf);
        const irvane::MemorySource again(rebuilt);
        if (rebuiltDf.items.size() != 2 || !irvane::ExtractTextureDds(rebuiltDf, 0, again, out, quiet)) std::abort();
        const auto &written = out.writer.Bytes();
        if (written.size() < 128) std::abort();
        const uint64_t taken = written.size() - 128, at = PixelsAt(dds);
        if (at > dds.size() || dds.size() - at < taken ||
            !std::equal(written.begin() + 128, written.end(), dds.begin() + static_cast<std::ptrdiff_t>(at)))
            std::abort();
        // Only DXT1 goes into the DXT1 texture, and the bytes are those its levels call for.
        if (std::memcmp(&dds[84], "DX10", 4) != 0 && std::memcmp(&dds[84], "DXT1", 4) != 0) std::abort();
        if (taken != ExpectedPixelBytes(dds)) std::abort();
    }
    return 0;
}
