// The preview of an arbitrary "Texture data" payload, in memory through the engine: its top
// level, the next two, its last and one the input picks, each within a small budget, over the
// whole range of sizes. A picture is given exactly when the head is whole, no side is 0, the
// level is one the head states (cut to a full chain) and it fits what is left of the budget;
// then it is the level's halved size in RGBA, and the budget goes down by what it holds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../tests/engine/engine_datafile.h"
#include "datafile_builder.h"
#include "engine/byte_source.h"
#include "engine/diagnostics.h"
#include "fuzz_memory.h"
#include "texture/texture.h"
#include "texture_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const uint8_t picked = data[0];
    const std::vector<uint8_t> payload(data + 1, data + size);
    static const fixtures::Bytes head = fixtures::RecordBytes(fixtures::HeadRecord());
    static const fixtures::Bytes next = fixtures::RecordBytes(
        {.typeId = 0xDA431C16, .name = "Next", .id = 2, .payload = std::vector<uint8_t>(64, 0xEE)});
    static fixtures::DataRecord texture{.typeId = fixtures::kTextureTypeId, .name = "Tex", .id = 1};
    texture.payload = payload;
    static fixtures::Bytes bytes;
    bytes = head;
    fixtures::Append(bytes, fixtures::RecordBytes(texture));
    fixtures::Append(bytes, next);
    static irvane::binfile df;
    engine_datafile::List(bytes, "Input.data", df);
    fuzzing::Check(df.items.size() == 2);
    const irvane::MemorySource source(bytes);

    const bool hasHeader = payload.size() >= 75;
    const uint32_t width = engine_datafile::U32At(payload, 0), height = engine_datafile::U32At(payload, 4);
    uint32_t levels = 1;
    for (uint32_t side = std::max(width, height); side > 1; side /= 2)
        ++levels;
    const uint32_t stated = std::min(engine_datafile::U32At(payload, 24), levels);

    uint64_t budget = uint64_t{1} << 14;
    for (uint32_t level : {0u, 1u, 2u, stated - 1, uint32_t{picked}}) {
        const uint64_t before = budget;
        const auto shown = irvane::PreviewLevelRgba(df, 0, source, level, budget, fuzzing::Quiet());
        const bool possible = hasHeader && width != 0 && height != 0 && (level == 0 || level < stated);
        fuzzing::Check(possible || !shown);
        if (!shown) {
            fuzzing::Check(budget == before);
            continue;
        }
        auto side = [&](uint32_t top) { return level >= 32 ? 1u : std::max(1u, top >> level); };
        const irvane::TextureImage &image = shown->image;
        fuzzing::Check(image.width == side(width) && image.height == side(height));
        fuzzing::Check(image.pixels.size() == 4 * uint64_t{image.width} * image.height);
        fuzzing::Check(shown->mipLevels == stated && budget < before && before - budget >= image.pixels.size());
    }
    // The same top level as the decoding every other picture takes, when both are small.
    if (hasHeader && width != 0 && height != 0 && irvane::RgbaBytes(width, height) <= (1 << 12)) {
        uint64_t plenty = uint64_t{1} << 20;
        const auto shown = irvane::PreviewLevelRgba(df, 0, source, 0, plenty, fuzzing::Quiet());
        const auto decoded =
            irvane::DecodeTopLevelRgba(df, 0, source, irvane::ColourExpansion::Replicated, fuzzing::Quiet());
        fuzzing::Check(shown && decoded && shown->image.pixels == decoded->pixels);
    }
    return 0;
}
