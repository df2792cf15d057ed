#include "texture/tga.h"

#include <algorithm>
#include <stdexcept>

namespace irvane {
namespace {

constexpr uint8_t kTrueColourLead[12] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kGreyLead[12] = {0, 1, 1, 0, 0, 0, 1, 0x18, 0, 0, 0, 0};

} // namespace

TgaWriter::TgaWriter(const std::string &fileName, uint32_t width, uint32_t height, int bitsPerPixel)
    : out_(fileName), rowBytes_(size_t{width} * static_cast<size_t>(bitsPerPixel / 8)) {
    out_.Write(bitsPerPixel == 8 ? kGreyLead : kTrueColourLead, 12);
    out_.U16(static_cast<uint16_t>(width));
    out_.U16(static_cast<uint16_t>(height));
    out_.U8(static_cast<uint8_t>(bitsPerPixel));
    // 8 bits of alpha with a lower-left origin for 32-bit pixels; nothing else has alpha.
    out_.U8(bitsPerPixel == 32 ? 8 : 0);
    if (bitsPerPixel == 8) {
        uint8_t palette[256 * 3];
        for (int i = 0; i < 256; ++i)
            std::fill_n(palette + 3 * i, 3, static_cast<uint8_t>(i));
        out_.Write(palette, sizeof palette);
    }
}

uint64_t TgaWriter::Close() {
    const uint64_t length = out_.Position();
    out_.Close();
    return length;
}

uint64_t WriteTga(const std::string &fileName, std::span<uint8_t> pixels, int32_t width, int32_t height,
                  int bitsPerPixel) {
    if (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32)
        throw std::invalid_argument("TGA pixels of " + std::to_string(bitsPerPixel) + " bits are not written");
    const uint64_t w = static_cast<uint64_t>(std::max(width, 0)), h = static_cast<uint64_t>(std::max(height, 0));
    const uint64_t rowBytes = w * static_cast<uint64_t>(bitsPerPixel / 8);
    if (h != 0 && pixels.size() / h < rowBytes) throw std::invalid_argument("TGA pixel buffer is too short");
    const size_t rb = static_cast<size_t>(rowBytes);
    for (uint64_t k = 0; k < h / 2; ++k)
        std::swap_ranges(pixels.begin() + static_cast<ptrdiff_t>(k * rb),
                         pixels.begin() + static_cast<ptrdiff_t>((k + 1) * rb),
                         pixels.begin() + static_cast<ptrdiff_t>((h - 1 - k) * rb));
    TgaWriter out(fileName, static_cast<uint32_t>(w), static_cast<uint32_t>(h), bitsPerPixel);
    out.Rows(pixels.data(), static_cast<size_t>(h));
    return out.Close();
}

} // namespace irvane
