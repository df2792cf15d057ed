// An arbitrary payload as a "Texture data" record between two others, in memory: extracted as
// DDS, converted to TGA and decoded to its top level and some mip levels through the engine. The
// outputs must have the sizes their headers state, and nothing of the record after it may be
// taken as pixel data.
// Width and height are cut to 6 bits so that a run writes small outputs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "../tests/engine/engine_datafile.h"
#include "datafile_builder.h"
#include "engine/byte_source.h"
#include "engine/diagnostics.h"
#include "io/file_stream.h"
#include "texture/texture.h"
#include "texture_builder.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<uint8_t> payload(data, data + size);
    for (size_t at : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{6}, size_t{7}})
        if (at < payload.size()) payload[at] = 0;
    for (size_t at : {size_t{0}, size_t{4}})
        if (at < payload.size()) payload[at] &= 0x3F;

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
    Check(df.items.size() == 2);
    const irvane::MemorySource source(bytes);
    static irvane::SilentDiagnostics quiet;
    static irvane::MemoryOutputs out;

    const bool hasHeader = payload.size() >= 75;
    const uint32_t width = engine_datafile::U32At(payload, 0), height = engine_datafile::U32At(payload, 4),
                   format = engine_datafile::U32At(payload, 12);
    const uint64_t pixels =
        std::min<uint64_t>(engine_datafile::U32At(payload, 71), hasHeader ? payload.size() - 75 : 0);
    Check(irvane::ExtractTextureDds(df, 0, source, out, quiet) == hasHeader);
    if (hasHeader) {
        Check(out.name == "Tex.dds" && out.writer.Closed() && out.writer.Position() == 128 + pixels);
        const auto &dds = out.writer.Bytes();
        Check(std::equal(dds.begin() + 128, dds.end(), payload.begin() + 75));
    }

    Check(irvane::ConvertTextureToTga(df, 0, source, out, quiet) == hasHeader);
    const auto image = irvane::DecodeTopLevel(df, 0, source, irvane::ChannelOrder::Rgba, quiet);
    Check(image.has_value() == hasHeader);
    if (hasHeader) {
        const uint64_t area = uint64_t{width} * height;
        const uint64_t tga = format == 7 ? 18 + 768 + area : 18 + 4 * area;
        Check(out.name == "Tex.tga" && out.writer.Position() == tga);
        Check(image->pixels.size() == (format == 7 ? area : 4 * area));
        // Grey bytes go to the file as stored.
        if (format == 7)
            Check(std::equal(image->pixels.begin(), image->pixels.end(), out.writer.Bytes().begin() + 18 + 768));
    }

    // Each mip level the head states (the first few and the last) is its halved size, and none
    // reads beyond the record.
    const uint32_t mips = hasHeader ? engine_datafile::U32At(payload, 24) : 0;
    for (uint32_t level : {1u, 2u, 3u, 6u, 7u, mips - 1}) {
        if (level == 0 || level >= mips) continue;
        const auto decoded = irvane::DecodeLevelRgba(df, 0, source, level, irvane::ColourExpansion::Replicated, quiet);
        Check(decoded.has_value());
        auto side = [&](uint32_t top) { return top == 0 ? 0u : level >= 32 ? 1u : std::max(1u, top >> level); };
        Check(decoded->width == side(width) && decoded->height == side(height));
        Check(decoded->pixels.size() == 4 * uint64_t{decoded->width} * decoded->height);
    }

    // A PNG file, when one is written, is whole and named after the item.
    if (irvane::ConvertTextureToPng(df, 0, source, out, quiet)) {
        static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        Check(hasHeader && out.name == "Tex.png" && out.writer.Closed() && out.writer.Position() > 8);
        Check(std::equal(kSignature, kSignature + 8, out.writer.Bytes().begin()));
    }
    return 0;
}
