/*
 * Writes uncompressed TGA data, either the header alone for callers that stream their own rows, or
 * a whole file from a pixel buffer. WriteTga validates the buffer, flips its rows in place, then
 * opens the output and sends header and pixels through it.
 */
#include "texture/tga.h"

#include <algorithm>
#include <stdexcept>

#include "io/output_run.h"

namespace irvane {
namespace {

constexpr uint8_t kTrueColourLead[12] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kGreyLead[12] = {0, 1, 1, 0, 0, 0, 1, 0x18, 0, 0, 0, 0};

} // namespace

// The header takes 18 bytes; at 8 bits the 768-byte palette follows, so pixels start at byte 786.
template <class Writer> void WriteTgaHeader(Writer &out, uint32_t width, uint32_t height, int bitsPerPixel) {
    out.Write(bitsPerPixel == 8 ? kGreyLead : kTrueColourLead, 12);
    out.U16(static_cast<uint16_t>(width));
    out.U16(static_cast<uint16_t>(height));
    out.U8(static_cast<uint8_t>(bitsPerPixel));
    // 8 bits of alpha with a lower-left origin for 32-bit pixels; nothing else has alpha.
    out.U8(bitsPerPixel == 32 ? 8 : 0);
    if (bitsPerPixel == 8) {
        uint8_t palette[256 * 3];
        // Entry i is the byte i three times, so a pixel's value is its own grey level.
        for (int i = 0; i < 256; ++i)
            std::fill_n(palette + 3 * i, 3, static_cast<uint8_t>(i));
        out.Write(palette, sizeof palette);
    }
}

template void WriteTgaHeader(FileWriter &, uint32_t, uint32_t, int);
template void WriteTgaHeader(MemoryWriter &, uint32_t, uint32_t, int);

template <class Outputs>
uint64_t WriteTga(Outputs &outputs, const std::string &fileName, std::span<uint8_t> pixels, int32_t width,
                  int32_t height, int bitsPerPixel) {
    // Both throws come before the flip and the open, so a refused call leaves `pixels` unchanged
    // and no output opened.
    if (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32)
        throw std::invalid_argument("TGA pixels of " + std::to_string(bitsPerPixel) + " bits are not written");
    const uint64_t w = static_cast<uint64_t>(std::max(width, 0)), h = static_cast<uint64_t>(std::max(height, 0));
    const uint64_t rowBytes = w * static_cast<uint64_t>(bitsPerPixel / 8);
    // Dividing avoids overflow in h * rowBytes, and h is tested first to avoid dividing by zero.
    // For 3 rows of 12 bytes, 35 bytes give 11 and throw, while 36 pass.
    if (h != 0 && pixels.size() / h < rowBytes) throw std::invalid_argument("TGA pixel buffer is too short");
    const size_t rb = static_cast<size_t>(rowBytes);
    // Swaps rows from both ends inward; with 5 rows, 0 and 4 then 1 and 3 change places and row 2
    // stays.
    for (uint64_t k = 0; k < h / 2; ++k)
        std::swap_ranges(pixels.begin() + static_cast<ptrdiff_t>(k * rb),
                         pixels.begin() + static_cast<ptrdiff_t>((k + 1) * rb),
                         pixels.begin() + static_cast<ptrdiff_t>((h - 1 - k) * rb));
    auto &&out = outputs.Open(fileName);
    WriteTgaHeader(out, static_cast<uint32_t>(w), static_cast<uint32_t>(h), bitsPerPixel);
    // Bytes of the span beyond the last row are neither flipped nor written.
    out.Write(pixels.data(), static_cast<size_t>(rb * h));
    const uint64_t length = out.Position();
    out.Close();
    return length;
}

template uint64_t WriteTga(OutputFolder &, const std::string &, std::span<uint8_t>, int32_t, int32_t, int);
template uint64_t WriteTga(MemoryOutputs &, const std::string &, std::span<uint8_t>, int32_t, int32_t, int);

} // namespace irvane
