// Uncompressed TGA files: 32- or 24-bit true colour, or 8-bit grey through a grey palette.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "io/file_stream.h"

namespace irvane {

// The largest width or height a TGA header can state.
constexpr uint32_t kTgaMostPixels = 0xFFFF;

// Writes the header (and for 8 bits the 256-entry grey palette) on creation; the pixel rows are
// then appended in file order, the first row written being the lowest row of the picture.
class TgaWriter {
public:
    // Creates `fileName` through FileWriter; throws IoError when it cannot. `bitsPerPixel` is 8,
    // 24 or 32; the header holds the low 16 bits of width and height.
    TgaWriter(const std::string &fileName, uint32_t width, uint32_t height, int bitsPerPixel);

    size_t RowBytes() const { return rowBytes_; }
    // Appends `count` rows of RowBytes() bytes each.
    void Rows(const uint8_t *rows, size_t count) { out_.Write(rows, rowBytes_ * count); }
    // Closes the file and returns its length.
    uint64_t Close();

private:
    FileWriter out_;
    size_t rowBytes_;
};

// Writes `pixels` (rows bottom-up, as the DXT decoders fill them, each width * bitsPerPixel / 8
// bytes) as a TGA file. The row order of `pixels` is reversed in place first, so afterwards it
// holds the rows in file order. Returns the file's length; throws std::invalid_argument when
// `pixels` is shorter than width * height * bitsPerPixel / 8 or bitsPerPixel is not 8, 24 or 32.
uint64_t WriteTga(const std::string &fileName, std::span<uint8_t> pixels, int32_t width, int32_t height,
                  int bitsPerPixel);

} // namespace irvane
