// Texture records to PNG files: the top level decoded as reference decoders do, the first
// stored row at the top, grey as grey, encoded as its strips are decoded.
#include "io/output_run.h"
#include "texture/pixel_format.h"
#include "texture/png_encode.h"
#include "texture/texture.h"
#include "texture/texture_header.h"

namespace irvane {
namespace {

// The top level of the item to be written as PNG, after the refusals and the lines of its head.
std::optional<LevelPlan> PngPlan(const binfile &df, size_t index, const ByteSource &bytes, Diagnostics &log) {
    const binentry *item = ItemOf(df, index, log);
    if (!item) return std::nullopt;
    FileReader in(bytes);
    const std::optional<TextureHeader> head = ReadTextureHead(in, *item, ShortTexture::Log, log);
    if (!head || !HasPicture(*item, *head, log)) return std::nullopt;
    if (!PngEncodable(head->width, head->height)) {
        log.Line("! The texture " + item->name + " is " + Decimal(head->width) + "x" + Decimal(head->height) +
                 " pixels, which no PNG file is written of here.");
        return std::nullopt;
    }
    const LevelPlan plan = PlanTopLevel(*item, *head);
    if (!EnoughPixels(*item, plan, log)) return std::nullopt;
    if (!PixelFormatOfCode(head->formatcode))
        log.Line("! Unknown filetype " + Decimal(head->formatcode) + ", assuming DXT5.");
    return plan;
}

// Decodes the level strip by strip into a PNG file that goes to `sink`; false when the encoder
// fails.
bool EncodeLevel(const LevelPlan &plan, const ByteSource &bytes, unsigned threads, const PngWriter::Sink &sink) {
    FileReader in(bytes);
    const PngColour colour = plan.format == DdsPixelFormat::Grey ? PngColour::Grey : PngColour::Rgba;
    PngWriter png(plan.width, plan.height, colour, threads, sink);
    DecodeLevelRows(
        plan, in, ChannelOrder::Rgba, [&](const uint8_t *rows, size_t count) { png.Rows(rows, count); },
        ColourExpansion::Replicated);
    return png.Finish();
}

void LogEncoderFailed(const binfile &df, size_t index, Diagnostics &log) {
    log.Line("! The PNG encoder gave nothing for " + df.items[index].name + ".");
}

} // namespace

std::string PngFileName(const binfile &df, size_t index) {
    if (index >= df.items.size()) return "";
    return ItemOutputName(df, index) + ".png";
}

uint64_t RgbaBytes(uint32_t width, uint32_t height) {
    const uint64_t pixels = uint64_t{width} * height; // below 2^64
    // Tested by division because the product by 4 could wrap: 2^31 by 2^31 is 2^62 pixels, one
    // more than UINT64_MAX / 4, so the result stays at UINT64_MAX.
    return pixels > UINT64_MAX / 4 ? UINT64_MAX : pixels * 4;
}

uint64_t PngPixelBytes(const TextureHeader &header) { return RgbaBytes(header.width, header.height); }

std::optional<std::vector<uint8_t>> TexturePng(const binfile &df, size_t index, const ByteSource &bytes,
                                               Diagnostics &log) {
    const std::optional<LevelPlan> plan = PngPlan(df, index, bytes, log);
    if (!plan) return std::nullopt;
    std::vector<uint8_t> png;
    if (!EncodeLevel(*plan, bytes, 1,
                     [&](const uint8_t *data, size_t size) { png.insert(png.end(), data, data + size); })) {
        LogEncoderFailed(df, index, log);
        return std::nullopt;
    }
    return png;
}

template <class Outputs>
bool ConvertTextureToPng(const binfile &df, size_t index, const ByteSource &bytes, Outputs &outputs, Diagnostics &log,
                         unsigned threads) {
    if (!ItemOf(df, index, log)) return false;
    const std::string fileName = PngFileName(df, index);
    log.Line("+ Extracting " + fileName);
    const std::optional<LevelPlan> plan = PngPlan(df, index, bytes, log);
    if (!plan) return false;
    auto &&out = outputs.Open(fileName);
    // An output not closed is not kept: a failed encoding leaves nothing under the name.
    if (!EncodeLevel(*plan, bytes, threads, [&](const uint8_t *data, size_t size) { out.Write(data, size); })) {
        LogEncoderFailed(df, index, log);
        return false;
    }
    out.Close();
    return true;
}

template bool ConvertTextureToPng(const binfile &, size_t, const ByteSource &, OutputFolder &, Diagnostics &, unsigned);
template bool ConvertTextureToPng(const binfile &, size_t, const ByteSource &, MemoryOutputs &, Diagnostics &,
                                  unsigned);

} // namespace irvane
