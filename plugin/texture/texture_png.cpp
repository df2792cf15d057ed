// Texture records to PNG files: the top level decoded as reference decoders do, the first
// stored row at the top, encoded in memory and then written whole.
#include "io/output_run.h"
#include "texture/png_encode.h"
#include "texture/texture.h"
#include "texture/texture_header.h"

namespace irvane {

std::string PngFileName(const binfile &df, size_t index) {
    if (index >= df.items.size()) return "";
    return ItemOutputName(df, index) + ".png";
}

uint64_t RgbaBytes(uint32_t width, uint32_t height) {
    const uint64_t pixels = uint64_t{width} * height; // below 2^64
    return pixels > UINT64_MAX / 4 ? UINT64_MAX : pixels * 4;
}

uint64_t PngPixelBytes(const TextureHeader &header) { return RgbaBytes(header.width, header.height); }

std::optional<std::vector<uint8_t>> TexturePng(const binfile &df, size_t index, const ByteSource &bytes,
                                               Diagnostics &log) {
    const binentry *item = ItemOf(df, index, log);
    if (!item) return std::nullopt;
    std::optional<TextureHeader> head;
    {
        FileReader in(bytes);
        head = ReadTextureHead(in, *item, ShortTexture::Log, log);
    }
    if (!head || !HasPicture(*item, *head, log)) return std::nullopt;
    if (!PngEncodable(head->width, head->height)) {
        log.Line("! The texture " + item->name + " is " + Decimal(head->width) + "x" + Decimal(head->height) +
                 " pixels, which no PNG file is written of here.");
        return std::nullopt;
    }
    if (!EnoughPixels(*item, PlanTopLevel(*item, *head), log)) return std::nullopt;
    // The head is whole, so decoding it again logs only an unknown format code.
    std::optional<TextureImage> image = DecodeTopLevelRgba(df, index, bytes, ColourExpansion::Replicated, log);
    if (!image) return std::nullopt;
    std::vector<uint8_t> png = EncodePng(image->pixels.data(), image->width, image->height);
    if (png.empty()) {
        log.Line("! The PNG encoder gave nothing for " + item->name + ".");
        return std::nullopt;
    }
    return png;
}

template <class Outputs>
bool ConvertTextureToPng(const binfile &df, size_t index, const ByteSource &bytes, Outputs &outputs, Diagnostics &log) {
    if (!ItemOf(df, index, log)) return false;
    const std::string fileName = PngFileName(df, index);
    log.Line("+ Extracting " + fileName);
    const std::optional<std::vector<uint8_t>> png = TexturePng(df, index, bytes, log);
    if (!png) return false;
    auto &&out = outputs.Open(fileName);
    out.Write(png->data(), png->size());
    out.Close();
    return true;
}

template bool ConvertTextureToPng(const binfile &, size_t, const ByteSource &, OutputFolder &, Diagnostics &);
template bool ConvertTextureToPng(const binfile &, size_t, const ByteSource &, MemoryOutputs &, Diagnostics &);

} // namespace irvane
