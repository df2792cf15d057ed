// Replaces a texture from arbitrary DDS bytes. A rebuilt datafile must list the same items, keep
// the records around the texture unchanged, and give back the DDS file's pixel data on extraction.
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
        const uint32_t linear = U32At(dds, 20);
        uint64_t at = uint64_t{U32At(dds, 4)} + 4 + (std::memcmp(&dds[84], "DX10", 4) == 0 ? 20 : 0);
        if (out.size() != 128 + uint64_t{linear} || !std::equal(out.begin() + 128, out.end(), dds.begin() + at))
            std::abort();
    }
    fuzzing::Sweep();
    return 0;
}
