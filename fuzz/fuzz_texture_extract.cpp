// An arbitrary payload as a "Texture data" record between two others, in memory: extracted as
// DDS, converted to TGA and PNG and decoded to its top level through the engine, over the whole
// range of sizes. The outputs must have the sizes their headers state, nothing of the record
// after it may be taken as pixel data, and a texture no file is made of must be refused.
// Every caller holds pictures to a budget before it converts them; so does this one, to keep
// its runs fast: a picture above kMostPicture bytes (kMostPng for PNG files) is converted only
// when it is refused anyway.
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
#include "texture/png_encode.h"
#include "texture/texture.h"
#include "texture/tga.h"
#include "texture_builder.h"

namespace {

constexpr uint64_t kMostPicture = 1 << 14, kMostPng = 1 << 12;

void Check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::vector<uint8_t> payload(data, data + size);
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
        // The mip count, cut to the levels of a full chain of the top level's size.
        uint32_t most = 1;
        for (uint32_t side = std::max(width, height); side > 1; side /= 2)
            ++most;
        Check(engine_datafile::U32At(dds, 28) == std::min(engine_datafile::U32At(payload, 24), most));
    }
    if (!hasHeader) {
        Check(!irvane::ConvertTextureToTga(df, 0, source, out, quiet));
        Check(!irvane::DecodeTopLevel(df, 0, source, irvane::ChannelOrder::Rgba, quiet));
        Check(!irvane::ConvertTextureToPng(df, 0, source, out, quiet));
        return 0;
    }

    const irvane::TextureHeader header = irvane::ParseTextureHeader(payload.data());
    const irvane::LevelPlan plan = irvane::PlanTopLevel(df.items[0], header);
    const bool picture = width != 0 && height != 0;
    const bool enough = irvane::EnoughPixels(df.items[0], plan, quiet);
    const uint64_t rgba = irvane::RgbaBytes(width, height);

    const bool tgaSides = picture && width <= irvane::kTgaMostPixels && height <= irvane::kTgaMostPixels;
    if (!(tgaSides && enough) || rgba <= kMostPicture) {
        Check(irvane::ConvertTextureToTga(df, 0, source, out, quiet) == (tgaSides && enough));
        if (tgaSides && enough) {
            const uint64_t area = uint64_t{width} * height;
            Check(out.name == "Tex.tga" && out.writer.Closed());
            Check(out.writer.Position() == (format == 7 ? 18 + 768 + area : 18 + 4 * area));
        }
    }
    if (!picture || rgba <= kMostPicture) {
        const auto image = irvane::DecodeTopLevel(df, 0, source, irvane::ChannelOrder::Rgba, quiet);
        Check(image.has_value() == picture);
        if (image) {
            const uint64_t area = uint64_t{width} * height;
            Check(image->width == width && image->height == height);
            Check(image->pixels.size() == (format == 7 ? area : 4 * area));
            // Grey bytes go to the TGA file as stored.
            if (format == 7 && tgaSides && enough)
                Check(std::equal(image->pixels.begin(), image->pixels.end(), out.writer.Bytes().begin() + 18 + 768));
        }
    }

    // A PNG file, when one is written, is whole and named after the item. The encoder's setup
    // costs more than the rest of a run: a head byte that no format reads (payload byte 8) says
    // whether this input is encoded, one in four.
    const bool encodable = picture && irvane::PngEncodable(width, height);
    if (!(encodable && enough) || (rgba <= kMostPng && (payload[8] & 3) == 0)) {
        const bool png = irvane::ConvertTextureToPng(df, 0, source, out, quiet);
        Check(png == (encodable && enough));
        if (png) {
            static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
            Check(out.name == "Tex.png" && out.writer.Closed() && out.writer.Position() > 8);
            Check(std::equal(kSignature, kSignature + 8, out.writer.Bytes().begin()));
        }
    }
    return 0;
}
