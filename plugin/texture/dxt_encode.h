// Pictures to texture pixel data: DXT1, DXT3 and DXT5 blocks by libsquish's cluster fit, or grey
// bytes, and the mip chain below a picture filtered down from it.
#pragma once

#include <cstdint>
#include <vector>

#include "texture/pixel_format.h"

namespace irvane {

// One level as RGBA8, rows in stored order.
struct RgbaLevel {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};

// How the levels below the top are filtered: Colour averages red, green and blue in linear light
// (the picture's values taken as sRGB), Data averages the stored values as they are (normal maps,
// masks). Alpha is always averaged as it is stored.
enum class MipFilter { Colour, Data };

// The top level and `levels` - 1 levels below it, each halving both sides down to 1. Each level is
// the area average (a box filter) of the one above, kept in floating point from level to level so
// that no rounding adds up: for sides that are powers of two every level is the box filter of the
// top level itself.
std::vector<RgbaLevel> BuildMipChain(RgbaLevel top, uint32_t levels, MipFilter filter);

// The pixel data of one level in `format`: DXT blocks in rows of blocks, the first stored row
// first, pixels past the right and lower edges left out of each block's fit; DXT1 keeps alpha
// below 128 as its transparent entry. Grey is one byte a pixel, the luma of red, green and blue
// (BT.709 weights), so a grey picture keeps its values. The blocks are shared out over at most
// `threads` threads, as many as the level has work for.
std::vector<uint8_t> EncodeLevel(const RgbaLevel &level, DdsPixelFormat format, unsigned threads);

// The libsquish flags of `format` that EncodeLevel uses (cluster fit, uniform colour weights).
int SquishFlags(DdsPixelFormat format);

// Threads an encoding takes unless told: the machine's, at most 16.
unsigned DefaultEncodeThreads();

} // namespace irvane
