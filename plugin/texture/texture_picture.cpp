// New texture records from PNG and TGA pictures: decoded, filtered down into the texture's mip
// levels and encoded to its pixel format.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "datafile/resource_types.h"
#include "formats/dds_format.h"
#include "platform/file.h"
#include "texture/dds_source.h"
#include "texture/dxt_encode.h"
#include "texture/picture_read.h"
#include "texture/texture.h"
#include "texture/texture_header.h"

namespace irvane {
namespace {

// The RGBA8 pixels a replacement decodes at most (16384 by 8192): the picture, its filtered
// levels (the one below the top in floating point) and its blocks take about three times that at most.
constexpr uint64_t kMostPictureBytes = uint64_t{512} << 20;
// Beyond its pixels a picture file may hold this much (colour profiles, text, run-length slack).
constexpr uint64_t kPictureFileSlack = uint64_t{64} << 20;

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

std::string Lower(std::string text) {
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string LastPart(const std::string &path) {
    return path.substr(path.find_last_of(vorlen::platform::kPathSeparators) + 1);
}

// Normal maps hold directions, not colours: their levels average the stored values. The record
// does not say what a texture is for; its name is the one hint it gives.
MipFilter FilterFor(const binentry &item, DdsPixelFormat format) {
    if (format == DdsPixelFormat::Grey) return MipFilter::Data;
    return Lower(item.name).find("normal") != std::string::npos ? MipFilter::Data : MipFilter::Colour;
}

} // namespace

bool ReplaceTextureFromPictureSource(const binfile &df, size_t index, const ByteSource &bytes,
                                     const ByteSource &pictureFile, const std::string &name, bool tga,
                                     MemoryWriter &result, Diagnostics &log, unsigned threads) {
    result = MemoryWriter{};
    const binentry *item = ItemOf(df, index, log);
    if (!item) return false;
    FileReader data(bytes);
    const std::optional<TextureHeader> head = ReadTextureHead(data, *item, ShortTexture::Log, log);
    if (!head) return false;
    const TextureHeader &old = *head;
    log.Line("Old texture: " + TextureLine(old.width, old.height, old.mipcount, FormatName(old.formatcode)));
    const int64_t trailerAt = PixelDataOffset(*item) + int64_t{old.pixelbytes};
    if (trailerAt + kTextureTrailerSize > item->end) {
        log.Line("! The texture " + item->name + " ends before its pixel data and trailer; it is left as it is.");
        return false;
    }
    if (old.width == 0 || old.height == 0) {
        log.Line("! The texture " + item->name + " is " + Decimal(old.width) + "x" + Decimal(old.height) +
                 " pixels; no picture replaces it.");
        return false;
    }
    const DdsPixelFormat format = ChooseDdsFormat(old.formatcode, old.kindcode).format;
    // The mip count stays the texture's, within what its sides allow.
    const uint32_t full = FullChainLevels(old.width, old.height);
    const uint32_t levels = std::clamp(old.mipcount, 1u, full);
    if (levels != old.mipcount)
        log.Line("- The texture " + item->name + " states " + Decimal(old.mipcount) + " mip levels; " +
                 Decimal(levels) + " are written.");
    const uint64_t pixelBytes = ChainBytes(format, old.width, old.height, levels);
    if (pixelBytes > kMostPixelBytes) {
        log.Line("! The texture " + item->name + " is too large for a datafile once encoded; nothing written.");
        return false;
    }

    // Sizes are checked against the texture before the picture is read, let alone decoded.
    const PictureLimits limits{old.width, old.height, kMostPictureBytes};
    const uint64_t rgbaBytes = uint64_t{old.width} * old.height * 4;
    const uint64_t fileSize = pictureFile.Size();
    if (rgbaBytes > kMostPictureBytes) {
        log.Line("! The texture " + item->name + " is " + Decimal(old.width) + "x" + Decimal(old.height) +
                 " pixels, more than the " + Decimal(static_cast<int64_t>(kMostPictureBytes >> 20)) +
                 " MiB of pixels a replacement decodes; nothing written.");
        return false;
    }
    if (fileSize > 2 * rgbaBytes + kPictureFileSlack) {
        log.Line("! " + name + " is " + Decimal(static_cast<int64_t>(fileSize)) + " bytes for a texture of " +
                 Decimal(old.width) + "x" + Decimal(old.height) + " pixels, more than a replacement decodes; " +
                 "nothing written.");
        return false;
    }
    std::vector<uint8_t> file(static_cast<size_t>(fileSize));
    if (pictureFile.ReadAt(0, file.data(), file.size()) != file.size())
        throw IoError("The picture " + name + " changed while it was read");
    std::string why;
    std::optional<Picture> picture = ReadPicture(tga ? PictureKind::Tga : PictureKind::Png, file, limits, &why);
    if (!picture) {
        log.Line("! " + name + " " + why + "; nothing written.");
        return false;
    }
    file = {};

    const MipFilter filter = FilterFor(*item, format);
    log.Line("New texture: " + TextureLine(old.width, old.height, levels, DdsFormatName(format)) + " from " + name +
             (levels > 1 ? filter == MipFilter::Colour ? ", its levels filtered in linear light"
                                                       : ", its levels filtered as stored"
                         : std::string()));
    // A grey texture's levels are filtered from the grey it keeps of the top level.
    if (format == DdsPixelFormat::Grey) {
        const std::vector<uint8_t> grey = EncodeLevel({picture->width, picture->height, picture->rgba}, format, 1);
        for (size_t i = 0; i < grey.size(); ++i)
            std::fill_n(picture->rgba.begin() + static_cast<ptrdiff_t>(i * 4), 3, grey[i]);
    }
    std::vector<RgbaLevel> chain =
        BuildMipChain(RgbaLevel{picture->width, picture->height, std::move(picture->rgba)}, levels, filter);
    std::vector<uint8_t> pixels;
    pixels.reserve(static_cast<size_t>(pixelBytes));
    for (RgbaLevel &level : chain) {
        const std::vector<uint8_t> encoded = EncodeLevel(level, format, threads);
        pixels.insert(pixels.end(), encoded.begin(), encoded.end());
        level = {};
    }
    if (pixels.size() != pixelBytes) throw std::logic_error("The encoded mip chain is not the size planned");
    if (!LayTextureRecord(*item, data, trailerAt, {old.width, old.height, levels}, pixelBytes, result,
                          [&](uint8_t *at) { std::memcpy(at, pixels.data(), pixels.size()); })) {
        result = MemoryWriter{};
        throw IoError("The datafile changed while the texture was rebuilt");
    }
    return true;
}

bool ReplaceTexture(const binfile &df, size_t index, const ByteSource &bytes, const std::string &path,
                    MemoryWriter &result, Diagnostics &log, unsigned threads) {
    result = MemoryWriter{};
    if (!ItemOf(df, index, log)) return false;
    const FileSource file(path);
    uint8_t lead[8] = {};
    const size_t got = file.ReadAt(0, lead, sizeof lead);
    const std::string extension = Lower(path.substr(std::min(path.size(), path.find_last_of('.'))));
    // A DDS file is known by its magic, whatever its name; a PNG file by its signature or its name;
    // a TGA file, which has no signature, by its name alone.
    const bool dds = got >= 4 && std::memcmp(lead, dds_format::head::kMagicText, 4) == 0;
    const bool png = got == 8 && std::memcmp(lead, kPngSignature, 8) == 0;
    if (!dds && (png || extension == ".png" || extension == ".tga"))
        return ReplaceTextureFromPictureSource(df, index, bytes, file, LastPart(path), !png && extension == ".tga",
                                               result, log, threads == 0 ? DefaultEncodeThreads() : threads);
    return ReplaceTextureFromDdsSource(df, index, bytes, file, LastPart(path), result, log);
}

} // namespace irvane
