#include "texture/texture_header.h"

#include <algorithm>

#include "io/file_stream.h"

namespace irvane {

TextureHeader ParseTextureHeader(const uint8_t *bytes) {
    namespace head = texture_format::head;
    TextureHeader header;
    header.width = LoadU32(bytes + head::kWidth);
    header.height = LoadU32(bytes + head::kHeight);
    header.formatcode = LoadU32(bytes + head::kFormatCode);
    header.mipcount = LoadU32(bytes + head::kMipCount);
    header.kindcode = LoadU32(bytes + head::kKindCode);
    header.pixelbytes = LoadU32(bytes + head::kPixelBytes);
    return header;
}

template <class Reader>
std::optional<TextureHeader> ReadTextureHead(Reader &in, const binentry &item, ShortTexture whenShort,
                                             Diagnostics &log) {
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

template std::optional<TextureHeader> ReadTextureHead(FileReader &, const binentry &, ShortTexture, Diagnostics &);
template std::optional<TextureHeader> ReadTextureHead(SpanReader &, const binentry &, ShortTexture, Diagnostics &);

uint64_t PixelBytesInRecord(const binentry &item, const TextureHeader &header) {
    const int64_t present = item.end - PixelDataOffset(item);
    return std::min<uint64_t>(header.pixelbytes, static_cast<uint64_t>(std::max<int64_t>(present, 0)));
}

} // namespace irvane
