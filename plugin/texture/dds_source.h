// What a DDS file offered as a texture replacement holds: its picture size, pixel format, mip
// levels and where its pixel data lies, from its header alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "texture/pixel_format.h"

namespace irvane {

// A rebuilt datafile must stay below 2 GiB, where record positions are signed 32-bit values.
constexpr uint64_t kMostPixelBytes = 0x7FFFFFFF;

// Bytes of one mip level: blocks of 4 by 4 pixels (at least one each way) for DXT, one byte a
// pixel for grey.
uint64_t LevelBytes(DdsPixelFormat format, uint64_t width, uint64_t height);
// Bytes of the first `levels` levels of a chain whose top level is `width` by `height`, each
// level halving both sides down to 1; above kMostPixelBytes the answer is kMostPixelBytes + 1.
uint64_t ChainBytes(DdsPixelFormat format, uint32_t width, uint32_t height, uint32_t levels);
// How many levels a full chain has: down to 1 by 1.
uint32_t FullChainLevels(uint32_t width, uint32_t height);

struct DdsSource {
    bool headerComplete = false; // false: the file ends inside its header; nothing else is set
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t levels = 1;                  // mip levels the file states, at least 1
    std::optional<DdsPixelFormat> format; // none for a format no texture record holds
    std::string formatName;               // "DXT1", "DXT3", "DXT5", "GREY" or what the file holds
    bool flat = true;                     // false for a cube map, a volume or an array of textures
    uint64_t pixelsAt = 0;                // where the pixel data begins in the file
    // The pixel data the file states: every stated level, sized by width, height and format; or
    // for a file that says it counts all its levels in its linear-size field (as the plug-in's
    // own files do), that field. Above kMostPixelBytes it is kMostPixelBytes + 1.
    uint64_t pixelBytes = 0;
};

// Reads the header of the DDS file `in` (its magic already checked); reads nothing past the
// header. Reader is FileReader or SpanReader.
template <class Reader> DdsSource ReadDdsSource(Reader &in);

} // namespace irvane
