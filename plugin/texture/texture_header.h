// The head of a "Texture data" payload and what the texture operations derive from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "datafile/binfile.h"
#include "engine/diagnostics.h"
#include "formats/texture_format.h"
#include "texture/pixel_format.h"

namespace irvane {

// Payload layout: the 75-byte head, the pixel data, then a 60-byte trailer.
constexpr int64_t kTextureHeaderSize = texture_format::head::kSize;
constexpr int64_t kTextureTrailerSize = texture_format::trailer::kSize;

struct TextureHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t formatcode = 0;
    uint32_t mipcount = 0;       // the levels the head states, cut to those its size allows
    uint32_t statedMipcount = 0; // as the head states it
    uint32_t kindcode = 0;
    uint32_t pixelbytes = 0;
};

// The fields of the 75 head bytes at `bytes`; a mip count beyond the levels of a full chain of the
// top level's size (floor(log2(max(width, height))) + 1) is cut to those.
TextureHeader ParseTextureHeader(const uint8_t *bytes);
// Logs, for a head whose mip count was cut, the "- " line that says so.
void LogMipCountCut(const binentry &item, const TextureHeader &header, Diagnostics &log);
// Whether the texture has a picture to decode: false (after a "! " line) for a side of 0.
bool HasPicture(const binentry &item, const TextureHeader &header, Diagnostics &log);

// Whether a record too short for its head is logged ("! The texture NAME is too short to hold
// its header.") or passed over in silence, for a caller that leaves the saying to another step.
enum class ShortTexture { Log, Quiet };

// The head of the item's payload read from `in` (a FileReader or SpanReader over the datafile),
// leaving it at the first pixel byte; none when the record ends before the head does.
template <class Reader>
std::optional<TextureHeader> ReadTextureHead(Reader &in, const binentry &item, ShortTexture whenShort,
                                             Diagnostics &log);

// Where the item's pixel data begins in the datafile.
inline int64_t PixelDataOffset(const binentry &item) { return PayloadOffset(item) + kTextureHeaderSize; }
// How many of the header's pixelbytes the record really holds.
uint64_t PixelBytesInRecord(const binentry &item, const TextureHeader &header);

} // namespace irvane
