// Texture records to their top level as pixels, and from there to TGA files: the top level
// decoded from DXT, or grey bytes through a palette.
#include <algorithm>
#include <cstring>
#include <vector>

#include "io/output_run.h"
#include "texture/dxt.h"
#include "texture/texture.h"
#include "texture/texture_header.h"
#include "texture/tga.h"

namespace irvane {
namespace {

// Grey rows are read in chunks of about this many bytes.
constexpr uint64_t kGreyChunk = 1 << 20;
// Missing pixel data up to this many bytes is always written blank.
constexpr uint64_t kMostBlank = 1 << 20;

// Bytes of pixel data still unread of the record; reads stop there, the rest is zeros.
class BoundedPixels {
public:
    BoundedPixels(FileReader &in, uint64_t present) : in_(in), left_(present) {}
    void Next(uint8_t *dst, size_t n) {
        const size_t take = static_cast<size_t>(std::min<uint64_t>(n, left_));
        const size_t got = in_.Read(dst, take);
        std::fill(dst + got, dst + n, uint8_t{0});
        left_ -= take;
    }

private:
    FileReader &in_;
    uint64_t left_;
};

// The decoders give blue, green, red, alpha; an RGBA image has red and blue the other way.
void SwapRedBlue(uint8_t *pixels, size_t count) {
    for (size_t i = 0; i < count; ++i, pixels += 4)
        std::swap(pixels[0], pixels[2]);
}

void DecodeDxtRows(const LevelPlan &plan, FileReader &in, ChannelOrder order, const ImageRows &sink,
                   ColourExpansion expansion) {
    const DxtFormat format = DxtOf(plan.format);
    const uint32_t width = plan.width;
    const uint64_t height = plan.height; // 64 bits: the last strip of a height near 2^32 must not wrap
    const size_t rowBytes = size_t{width} * 4;
    std::vector<uint8_t> blocks(DxtBlockRowSize(format, width));
    std::vector<uint8_t> strip(rowBytes * 4);
    BoundedPixels pixels(in, plan.presentBytes);
    for (uint64_t y = 0; y < height; y += 4) {
        pixels.Next(blocks.data(), blocks.size());
        const int rows = static_cast<int>(std::min<uint64_t>(4, height - y));
        uint8_t *rowStarts[4] = {};
        for (int j = 0; j < rows; ++j)
            rowStarts[j] = strip.data() + rowBytes * static_cast<size_t>(j);
        DecodeDxtBlockRow(format, blocks.data(), width, rows, rowStarts, 4, expansion);
        if (order == ChannelOrder::Rgba) SwapRedBlue(strip.data(), size_t{width} * static_cast<size_t>(rows));
        sink(strip.data(), static_cast<size_t>(rows));
    }
}

void DecodeGreyRows(const LevelPlan &plan, FileReader &in, const ImageRows &sink) {
    const uint64_t width = plan.width, height = plan.height;
    if (width == 0 || height == 0) return;
    const uint64_t rowsPerChunk = std::max<uint64_t>(1, kGreyChunk / width);
    std::vector<uint8_t> chunk(static_cast<size_t>(std::min(rowsPerChunk, height) * width));
    BoundedPixels pixels(in, plan.presentBytes);
    for (uint64_t row = 0; row < height; row += rowsPerChunk) {
        const uint64_t rows = std::min(rowsPerChunk, height - row);
        pixels.Next(chunk.data(), static_cast<size_t>(rows * width));
        sink(chunk.data(), static_cast<size_t>(rows));
    }
}

void LogUnknownFormat(const TextureHeader &texture, Diagnostics &log) {
    if (!PixelFormatOfCode(texture.formatcode))
        log.Line("! Unknown filetype " + Decimal(texture.formatcode) + ", assuming DXT5.");
}

} // namespace

namespace {

constexpr uint64_t kNoFit = UINT64_MAX;

uint64_t SaturatedProduct(uint64_t a, uint64_t b) {
    uint64_t p = 0;
    return __builtin_mul_overflow(a, b, &p) ? kNoFit : p;
}

uint64_t SaturatedSum(uint64_t a, uint64_t b) {
    uint64_t s = 0;
    return __builtin_add_overflow(a, b, &s) ? kNoFit : s;
}

// The plan of a level, its offset and size kNoFit where they pass 64 bits (*fits false).
LevelPlan PlanLevelSaturated(const binentry &item, const TextureHeader &header, uint32_t level, bool *fits) {
    LevelPlan plan;
    plan.level = level;
    plan.format = TgaPixelFormat(header.formatcode);
    const bool grey = plan.format == DdsPixelFormat::Grey;
    plan.bytesPerPixel = grey ? 1 : 4;
    const uint64_t blockSize = grey ? 1 : DxtBlockSize(DxtOf(plan.format));
    // A side of the level `n` below the top: halved n times, at least 1 (0 stays 0).
    auto side = [](uint32_t top, uint32_t n) { return top == 0 ? 0u : n >= 32 ? 1u : std::max(1u, top >> n); };
    auto bytesOf = [&](uint64_t w, uint64_t h) {
        return grey ? SaturatedProduct(w, h) : SaturatedProduct(SaturatedProduct((w + 3) / 4, (h + 3) / 4), blockSize);
    };
    // The levels above this one lie before it; from the first 1 by 1 level on, each takes as much.
    uint64_t offset = 0;
    for (uint32_t n = 0; n < level; ++n) {
        const uint32_t w = side(header.width, n), h = side(header.height, n);
        if (w <= 1 && h <= 1) {
            offset = SaturatedSum(offset, SaturatedProduct(bytesOf(w, h), uint64_t{level} - n));
            break;
        }
        offset = SaturatedSum(offset, bytesOf(w, h));
    }
    plan.width = side(header.width, level);
    plan.height = side(header.height, level);
    plan.levelBytes = bytesOf(plan.width, plan.height);
    *fits = offset != kNoFit && plan.levelBytes != kNoFit;
    const uint64_t held = PixelBytesInRecord(item, header);
    const uint64_t from = std::min(offset, held);
    plan.presentBytes = std::min(held - from, plan.levelBytes);
    plan.pixelsAt = static_cast<uint64_t>(PixelDataOffset(item)) + from;
    return plan;
}

} // namespace

std::optional<LevelPlan> PlanLevel(const binentry &item, const TextureHeader &header, uint32_t level) {
    bool fits = false;
    LevelPlan plan = PlanLevelSaturated(item, header, level, &fits);
    if (!fits) return std::nullopt;
    return plan;
}

LevelPlan PlanTopLevel(const binentry &item, const TextureHeader &header) {
    // Past 64 bits the top level's size stays the largest value: far more than any record holds.
    bool fits = false;
    return PlanLevelSaturated(item, header, 0, &fits);
}

void DecodeLevelRows(const LevelPlan &plan, FileReader &in, ChannelOrder order, const ImageRows &rows,
                     ColourExpansion expansion) {
    if (plan.width == 0 || plan.height == 0) return;
    in.Seek(plan.pixelsAt);
    if (plan.format == DdsPixelFormat::Grey)
        DecodeGreyRows(plan, in, rows);
    else
        DecodeDxtRows(plan, in, order, rows, expansion);
}

bool EnoughPixels(const binentry &item, const LevelPlan &plan, Diagnostics &log) {
    const uint64_t present = plan.presentBytes, topLevel = plan.levelBytes;
    // A picture made mostly of blanks is no use and may be huge: it is not written when less than
    // a sixteenth of the top level is there and more than kMostBlank bytes of it are missing.
    if (present < topLevel / 16 && topLevel - present > kMostBlank) {
        log.Refuse(Refusal::Damaged,
                   "The pixel data of " + item.name + " holds " + Decimal(static_cast<int64_t>(present)) + " of the " +
                       Decimal(static_cast<int64_t>(topLevel)) + " bytes of its top level; nothing written.");
        return false;
    }
    if (present < topLevel)
        log.Line("- The pixel data of " + item.name + " holds " + Decimal(static_cast<int64_t>(present)) + " of the " +
                 Decimal(static_cast<int64_t>(topLevel)) + " bytes of its top level; the rest is written blank.");
    return true;
}

namespace {

// The texture head of `item`, read and checked before its pixels are decoded; an unknown
// format code logged.
std::optional<TextureHeader> ReadHeadForDecoding(FileReader &in, const binentry &item, Diagnostics &log) {
    std::optional<TextureHeader> texture = ReadTextureHead(in, item, ShortTexture::Log, log);
    if (!texture || !HasPicture(item, *texture, log)) return std::nullopt;
    LogUnknownFormat(*texture, log);
    return texture;
}

} // namespace

TextureImage DecodePlanRgba(const LevelPlan &plan, FileReader &in, ColourExpansion expansion) {
    TextureImage image;
    image.width = plan.width;
    image.height = plan.height;
    image.bytesPerPixel = 4;
    const size_t width = plan.width, height = plan.height, rowBytes = width * 4;
    image.pixels.resize(rowBytes * height);
    size_t row = 0; // stored rows so far
    DecodeLevelRows(
        plan, in, ChannelOrder::Rgba,
        [&](const uint8_t *rows, size_t count) {
            for (size_t j = 0; j < count && row < height; ++j, ++row) {
                uint8_t *dst = image.pixels.data() + row * rowBytes;
                if (plan.bytesPerPixel == 4) {
                    std::memcpy(dst, rows + j * rowBytes, rowBytes);
                    continue;
                }
                const uint8_t *grey = rows + j * width;
                for (size_t x = 0; x < width; ++x, dst += 4) {
                    dst[0] = dst[1] = dst[2] = grey[x];
                    dst[3] = 0xFF;
                }
            }
        },
        expansion);
    return image;
}

std::optional<TextureImage> DecodeLevelRgba(const binfile &df, size_t index, const ByteSource &bytes, uint32_t level,
                                            ColourExpansion expansion, Diagnostics &log) {
    const binentry *item = ItemOf(df, index, log);
    if (!item) return std::nullopt;
    FileReader in(bytes);
    const std::optional<TextureHeader> texture = ReadHeadForDecoding(in, *item, log);
    if (!texture) return std::nullopt;
    const std::optional<LevelPlan> planned =
        level == 0 ? PlanTopLevel(*item, *texture) : PlanLevel(*item, *texture, level);
    if (!planned) {
        log.Line("! Mip level " + Decimal(level) + " of " + item->name + " lies past what 64 bits count.");
        return std::nullopt;
    }
    return DecodePlanRgba(*planned, in, expansion);
}

std::optional<TextureImage> DecodeTopLevel(const binfile &df, size_t index, const ByteSource &bytes, ChannelOrder order,
                                           Diagnostics &log, ColourExpansion expansion) {
    const binentry *item = ItemOf(df, index, log);
    if (!item) return std::nullopt;
    FileReader in(bytes);
    const std::optional<TextureHeader> texture = ReadHeadForDecoding(in, *item, log);
    if (!texture) return std::nullopt;
    const LevelPlan plan = PlanTopLevel(*item, *texture);
    TextureImage image;
    image.width = plan.width;
    image.height = plan.height;
    image.bytesPerPixel = plan.bytesPerPixel;
    image.pixels.reserve(size_t{plan.width} * plan.height * static_cast<size_t>(plan.bytesPerPixel));
    const size_t rowBytes = size_t{plan.width} * static_cast<size_t>(plan.bytesPerPixel);
    DecodeLevelRows(
        plan, in, order,
        [&](const uint8_t *rows, size_t count) {
            image.pixels.insert(image.pixels.end(), rows, rows + rowBytes * count);
        },
        expansion);
    return image;
}

std::string TgaFileName(const binfile &df, size_t index) {
    if (index >= df.items.size()) return "";
    return ItemOutputName(df, index) + ".tga";
}

template <class Outputs>
bool ConvertTextureToTga(const binfile &df, size_t index, const ByteSource &bytes, Outputs &outputs, Diagnostics &log) {
    const binentry *item = ItemOf(df, index, log);
    if (!item) return false;
    FileReader in(bytes);
    const std::string fileName = TgaFileName(df, index);
    log.Line("+ Extracting " + fileName);
    const std::optional<TextureHeader> head = ReadTextureHead(in, *item, ShortTexture::Log, log);
    if (!head) return false;
    const TextureHeader &texture = *head;
    if (!HasPicture(*item, texture, log)) return false;
    if (texture.width > kTgaMostPixels || texture.height > kTgaMostPixels) {
        log.Line("! The texture " + item->name + " is " + Decimal(texture.width) + "x" + Decimal(texture.height) +
                 " pixels, more than a TGA file can hold.");
        return false;
    }

    LogUnknownFormat(texture, log);
    const LevelPlan plan = PlanTopLevel(*item, texture);
    if (!EnoughPixels(*item, plan, log)) return false;

    auto &&out = outputs.Open(fileName);
    WriteTgaHeader(out, texture.width, texture.height, plan.bytesPerPixel * 8);
    const size_t rowBytes = size_t{plan.width} * static_cast<size_t>(plan.bytesPerPixel);
    // The decoders' rows come in stored order, which is the file's: the TGA's lower-left origin
    // and the bottom-up buffer of the decoders cancel out, so each strip goes out as decoded.
    DecodeLevelRows(plan, in, ChannelOrder::Bgra,
                    [&](const uint8_t *rows, size_t count) { out.Write(rows, rowBytes * count); });
    out.Close();
    return true;
}

template bool ConvertTextureToTga(const binfile &, size_t, const ByteSource &, OutputFolder &, Diagnostics &);
template bool ConvertTextureToTga(const binfile &, size_t, const ByteSource &, MemoryOutputs &, Diagnostics &);

} // namespace irvane
