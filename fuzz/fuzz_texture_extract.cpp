// An arbitrary payload as a "Texture data" record between two others: extracted as DDS and
// converted to TGA. The files must have the sizes their headers state, and nothing of the record
// after it may be taken as pixel data. Width and height are cut to 8 bits so that a run writes
// small files.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "datafile_builder.h"
#include "fuzz_common.h"
#include "texture/texture.h"
#include "texture_builder.h"

namespace {

int32_t g_items = 0;
void CountItem(const char *) { ++g_items; }

uint32_t U32At(const std::vector<uint8_t> &bytes, size_t at) {
    if (at + 4 > bytes.size()) return 0;
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

uint64_t SizeOf(const std::filesystem::path &path) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    return ec ? UINT64_MAX : size;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const auto &run = fuzzing::RunFolder();
    std::vector<uint8_t> payload(data, data + size);
    for (size_t at : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{6}, size_t{7}})
        if (at < payload.size()) payload[at] = 0;

    fixtures::DataRecord texture{.typeId = fixtures::kTextureTypeId, .name = "Tex", .id = 1, .payload = payload};
    fixtures::DataRecord next{.typeId = 0xDA431C16, .name = "Next", .id = 2, .payload = std::vector<uint8_t>(64, 0xEE)};
    const auto datafile = (run / "Input.data").string();
    const auto bytes = fixtures::DatafileBytes(fixtures::HeadRecord(), {texture, next});
    fuzzing::WriteBytes(datafile, bytes.data(), bytes.size());
    g_items = 0;
    ItemCallback callback = &CountItem;
    VorlenDataLoad(datafile.c_str(), &callback, 0);
    if (g_items != 2) std::abort();

    const bool hasHeader = payload.size() >= 75;
    const uint32_t width = U32At(payload, 0), height = U32At(payload, 4), format = U32At(payload, 12);
    const uint64_t pixels = std::min<uint64_t>(U32At(payload, 71), hasHeader ? payload.size() - 75 : 0);
    if (VorlenDataExtract(0, 0) != (hasHeader ? 1 : 0)) std::abort();
    if (hasHeader && SizeOf(run / "work" / "Tex.dds") != 128 + pixels) std::abort();

    if (irvane::ConvertTextureToTga(0) != hasHeader) std::abort();
    if (hasHeader) {
        const uint64_t tga = format == 7 ? 18 + 768 + uint64_t{width} * height : 18 + 4 * uint64_t{width} * height;
        if (SizeOf(run / "work" / "Tex.tga") != tga) std::abort();
    }
    fuzzing::Sweep();
    return 0;
}
