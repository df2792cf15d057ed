// DXT1, DXT3 and DXT5 block decoding into 8-bit blue, green, red (and alpha) pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace irvane {

struct Bgr {
    uint8_t blue = 0;
    uint8_t green = 0;
    uint8_t red = 0;
};

// A 5:6:5 colour widened to 8 bits per channel with the low bits left zero (at most 248, 252, 248).
Bgr Rgb565ToBgr(uint16_t colour);

enum class DxtFormat { Dxt1, Dxt3, Dxt5 };

// How 5- and 6-bit channels become 8 bits. LowBitsZero: shifted up, as the TGA files have always
// had them (white is 248, 252, 248), the transparent entry of a three-colour DXT1 block keeping
// its colour. Replicated: the high bits repeated into the low ones (white is 255) and that entry
// transparent black, as reference decoders give them.
enum class ColourExpansion { LowBitsZero, Replicated };

// Bytes of one 4 by 4 block: 8 for DXT1, 16 for DXT3 and DXT5.
constexpr size_t DxtBlockSize(DxtFormat format) { return format == DxtFormat::Dxt1 ? 8 : 16; }
// Bytes of one row of blocks of an image `width` pixels wide.
constexpr size_t DxtBlockRowSize(DxtFormat format, uint32_t width) {
    return (size_t{width} + 3) / 4 * DxtBlockSize(format);
}

// Decodes one row of blocks: `blocks` holds DxtBlockRowSize(format, width) bytes; pixel row j
// (j < rows <= 4) of the blocks goes to rowStarts[j], `width` pixels of `bytesPerPixel` bytes
// (3 or 4 for DXT1, 4 for the others) in blue, green, red, alpha order. Touches nothing else.
void DecodeDxtBlockRow(DxtFormat format, const uint8_t *blocks, uint32_t width, int rows, uint8_t *const rowStarts[4],
                       int bytesPerPixel, ColourExpansion expansion = ColourExpansion::LowBitsZero);

// The top level of a `width` by `height` texture from `source` into `buffer`, bottom-up: image
// row y (row 0 being the first row of blocks) lands in buffer row height - 1 - y. Blocks missing
// from the end of `source` decode as zero bytes. Writes nothing unless `buffer` holds
// width * height * bytesPerPixel bytes and bytesPerPixel is allowed for the format.
void DecodeDxt1(std::span<const uint8_t> source, std::span<uint8_t> buffer, int32_t height, int32_t width,
                int bytesPerPixel);
void DecodeDxt3(std::span<const uint8_t> source, std::span<uint8_t> buffer, int32_t height, int32_t width,
                int bytesPerPixel);
void DecodeDxt5(std::span<const uint8_t> source, std::span<uint8_t> buffer, int32_t height, int32_t width,
                int bytesPerPixel);

} // namespace irvane
