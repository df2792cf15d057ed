// Uncompressed TGA files: 32- or 24-bit true colour, or 8-bit grey through a grey palette.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "io/file_stream.h"

namespace irvane {

// The largest width or height a TGA header can state.
constexpr uint32_t kTgaMostPixels = 0xFFFF;

// The header (and for 8 bits the 256-entry grey palette) to `out`, a FileWriter or MemoryWriter;
// `bitsPerPixel` is 8, 24 or 32; the header holds the low 16 bits of width and height. The pixel
// rows follow in file order, the first row written being the lowest row of the picture.
template <class Writer> void WriteTgaHeader(Writer &out, uint32_t width, uint32_t height, int bitsPerPixel);

// Writes `pixels` (rows bottom-up, as the DXT decoders fill them, each width * bitsPerPixel / 8
// bytes) as the TGA file `fileName` of `outputs`. The row order of `pixels` is reversed in place
// first, so afterwards it holds the rows in file order. Returns the file's length; throws
// std::invalid_argument when `pixels` is shorter than width * height * bitsPerPixel / 8 or
// bitsPerPixel is not 8, 24 or 32.
template <class Outputs>
uint64_t WriteTga(Outputs &outputs, const std::string &fileName, std::span<uint8_t> pixels, int32_t width,
                  int32_t height, int bitsPerPixel);

} // namespace irvane
