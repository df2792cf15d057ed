// The head of a "Texture data" payload and what the texture operations derive from it.
#pragma once

#include <cstdint>
#include <string>

#include "datafile/datafile_state.h"

namespace irvane {

// Payload layout: the 75-byte head, the pixel data, then a 60-byte trailer.
constexpr int64_t kTextureHeaderSize = 75;
constexpr int64_t kTextureTrailerSize = 60;
constexpr int64_t kPixelBytesAt = 71;

struct TextureHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t formatcode = 0;
    uint32_t mipcount = 0;
    uint32_t kindcode = 0;
    uint32_t pixelbytes = 0;
};

// The fields of the 75 head bytes at `bytes`.
TextureHeader ParseTextureHeader(const uint8_t *bytes);

// Reads the head of the item's payload through the open DatafileStream, leaving it at the first
// pixel byte. False, after logging why, when the record ends before the head does.
bool ReadTextureHeader(const binentry &item, TextureHeader &header);

// Where the item's pixel data begins in the datafile.
inline int64_t PixelDataOffset(const binentry &item) { return PayloadOffset(item) + kTextureHeaderSize; }
// How many of the header's pixelbytes the record really holds.
uint64_t PixelBytesInRecord(const binentry &item, const TextureHeader &header);

enum class DdsPixelFormat { Dxt1, Dxt3, Dxt5, Grey };

struct DdsFormatChoice {
    DdsPixelFormat format = DdsPixelFormat::Dxt1;
    std::string logLine; // empty when the codes are known
};

// The DDS pixel format for a texture's format and kind codes, with the line that tells of an
// unknown code.
DdsFormatChoice ChooseDdsFormat(uint32_t formatcode, uint32_t kindcode);

// "DXT1", "DXT3", "DXT5" or "GREY".
std::string DdsFormatName(DdsPixelFormat format);

// "DXT1", "DXT3", "DXT5", "GREY" or "UNKNOWN", by format code.
std::string FormatName(uint32_t formatcode);

} // namespace irvane
