// The one mapping from a texture record's format and kind codes to a pixel format, which DDS
// extraction, DDS replacement, TGA conversion and the mesh export's TGA budget all take.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "texture/dxt.h"

namespace irvane {

enum class DdsPixelFormat { Dxt1, Dxt3, Dxt5, Grey };

// The pixel format a format code names by itself: 1 to 3 DXT1, 4 DXT3, 5 DXT5, 7 grey; none for
// any other code.
std::optional<DdsPixelFormat> PixelFormatOfCode(uint32_t formatcode);

struct DdsFormatChoice {
    DdsPixelFormat format = DdsPixelFormat::Dxt1;
    std::string logLine; // empty when the codes are known
};

// The DDS pixel format for a texture's format and kind codes, with the line that tells of an
// unknown code: the kind code can overrule the format code, and grey needs kind 3.
DdsFormatChoice ChooseDdsFormat(uint32_t formatcode, uint32_t kindcode);

// The pixel format a TGA conversion decodes, by format code alone; DXT5 for an unknown code.
DdsPixelFormat TgaPixelFormat(uint32_t formatcode);

// The block decoding of a DXT format; grey has none.
constexpr DxtFormat DxtOf(DdsPixelFormat format) {
    return format == DdsPixelFormat::Dxt1   ? DxtFormat::Dxt1
           : format == DdsPixelFormat::Dxt3 ? DxtFormat::Dxt3
                                            : DxtFormat::Dxt5;
}

// "DXT1", "DXT3", "DXT5" or "GREY".
std::string DdsFormatName(DdsPixelFormat format);

// "DXT1", "DXT3", "DXT5", "GREY" or "UNKNOWN", by format code.
std::string FormatName(uint32_t formatcode);

} // namespace irvane
