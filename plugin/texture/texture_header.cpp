/*
 * Turns the fixed-size head of a texture record into a TextureHeader and measures how much of the
 * stated pixel data the record holds. ReadTextureHead checks the record's length, reads the bytes
 * and hands them to ParseTextureHeader, which keeps both the stated and the usable mip count.
 * LogMipCountCut later compares those two, so parsing itself needs no log.
 */
#include "texture/texture_header.h"

#include <algorithm>

#include "io/file_stream.h"
#include "texture/dds_source.h"

namespace irvane {

TextureHeader ParseTextureHeader(const uint8_t *bytes) {
    namespace head = texture_format::head;
    TextureHeader header;
    header.width = LoadU32(bytes + head::kWidth);
    header.height = LoadU32(bytes + head::kHeight);
    header.formatcode = LoadU32(bytes + head::kFormatCode);
    header.statedMipcount = LoadU32(bytes + head::kMipCount);
    // Each level halves the one above down to 1 by 1; a count beyond that names levels of no size,
    // which a host would list by the billion.
    header.mipcount = std::min(header.statedMipcount, FullChainLevels(header.width, header.height));
    header.kindcode = LoadU32(bytes + head::kKindCode);
    header.pixelbytes = LoadU32(bytes + head::kPixelBytes);
    return header;
}

// Silent when the counts agree, which includes a stated count of 0.
void LogMipCountCut(const binentry &item, const TextureHeader &header, Diagnostics &log) {
    if (header.mipcount == header.statedMipcount) return;
    log.Line("- The texture " + item.name + " states " + Decimal(header.statedMipcount) + " mip levels; a " +
             Decimal(header.width) + "x" + Decimal(header.height) + " texture has at most " + Decimal(header.mipcount) +
             ", and only those are taken.");
}

bool HasPicture(const binentry &item, const TextureHeader &header, Diagnostics &log) {
    if (header.width != 0 && header.height != 0) return true;
    log.Line("! The texture " + item.name + " is " + Decimal(header.width) + "x" + Decimal(header.height) +
             " pixels: it has no picture.");
    return false;
}

template <class Reader>
std::optional<TextureHeader> ReadTextureHead(Reader &in, const binentry &item, ShortTexture whenShort,
                                             Diagnostics &log) {
    // The difference is compared as a signed number, so a payload that would start past the
    // record's end counts as too short. Quiet drops only the message; the caller still gets no
    // header.
    if (item.end - PayloadOffset(item) < kTextureHeaderSize) {
        if (whenShort == ShortTexture::Log)
            log.Refuse(Refusal::Damaged, "The texture " + item.name + " is too short to hold its header.");
        return std::nullopt;
    }
    uint8_t bytes[kTextureHeaderSize];
    in.Seek(static_cast<uint64_t>(PayloadOffset(item)));
    in.Read(bytes, sizeof bytes);
    return ParseTextureHeader(bytes);
}

// One instantiation for each reader type in use; another type needs its own line to link.
template std::optional<TextureHeader> ReadTextureHead(FileReader &, const binentry &, ShortTexture, Diagnostics &);
template std::optional<TextureHeader> ReadTextureHead(SpanReader &, const binentry &, ShortTexture, Diagnostics &);

uint64_t PixelBytesInRecord(const binentry &item, const TextureHeader &header) {
    const int64_t present = item.end - PixelDataOffset(item);
    // A negative span becomes 0 before the cast, which would otherwise make it huge. With 1000
    // bytes stated and a span of 600 the result is 600. The span runs to the record's end, so it
    // counts trailer bytes too.
    return std::min<uint64_t>(header.pixelbytes, static_cast<uint64_t>(std::max<int64_t>(present, 0)));
}

} // namespace irvane
