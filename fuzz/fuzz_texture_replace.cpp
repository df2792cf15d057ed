// Replaces a texture from arbitrary DDS bytes. A rebuilt datafile must list the same items, keep
// the records around the texture unchanged, and give back on extraction the DDS file's pixel data,
// as many bytes as its levels call for and never more than the file holds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "datafile_builder.h"
#include "fuzz_common.h"
#include "texture_builder.h"

namespace {

int32_t g_items = 0;
void CountItem(const char *) { ++g_items; }

std::vector<uint8_t> Slurp(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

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

int32_t Load(const std::string &path) {
    g_items = 0;
    ItemCallback callback = &CountItem;
    VorlenDataLoad(path.c_str(), &callback, 0);
    return g_items;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const auto &run = fuzzing::RunFolder();
    static const fixtures::DataRecord next{
        .typeId = 0xDA431C16, .name = "Next", .id = 2, .payload = std::vector<uint8_t>(16, 0xEE)};
    static const std::vector<uint8_t> original = [] {
        fixtures::TextureSpec spec;
        spec.width = spec.height = 8;
        spec.mipcount = 2;
        spec.pixels = std::vector<uint8_t>(40, 0x11);
        return fixtures::DatafileBytes(fixtures::HeadRecord(), {fixtures::TextureRecord("Tex", spec), next});
    }();
    const auto datafile = (run / "Rock.data").string();
    fuzzing::WriteBytes(datafile, original.data(), original.size());

    // Most inputs get the magic, so that what lies behind it is what gets explored.
    std::vector<uint8_t> dds;
    if (!(size >= 4 && std::memcmp(data, "DDS ", 4) == 0)) dds = {'D', 'D', 'S', ' '};
    dds.insert(dds.end(), data, data + size);
    const auto source = (run / "new.dds").string();
    fuzzing::WriteBytes(source, dds.data(), dds.size());

    if (Load(datafile) != 2) std::abort();
    if (VorlenDataReplace(source.c_str(), 0)) {
        const auto rebuilt = (run / "RockNEW").string();
        const auto bytes = Slurp(rebuilt);
        const auto tail = fixtures::RecordBytes(next);
        if (bytes.size() < tail.size() || !std::equal(tail.begin(), tail.end(), bytes.end() - tail.size()))
            std::abort();
        if (Load(rebuilt) != 2 || VorlenDataExtract(0, 0) != 1) std::abort();
        const auto out = Slurp(run / "work" / "Tex.dds");
        if (out.size() < 128) std::abort();
        const uint64_t taken = out.size() - 128, at = PixelsAt(dds);
        if (at > dds.size() || dds.size() - at < taken || !std::equal(out.begin() + 128, out.end(), dds.begin() + at))
            std::abort();
        // Only DXT1 goes into the DXT1 texture, and the bytes are those its levels call for.
        if (std::memcmp(&dds[84], "DX10", 4) != 0 && std::memcmp(&dds[84], "DXT1", 4) != 0) std::abort();
        if (taken != ExpectedPixelBytes(dds)) std::abort();
    }
    fuzzing::Sweep();
    return 0;
}
