// PNG and TGA pictures read back as texture replacements: RGBA8 pixels in the texture's stored
// row order, after their size has been checked against the texture's before anything is decoded.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace irvane {

enum class PictureKind { Png, Tga };

// What a picture must be to be decoded: exactly this size, its RGBA8 pixels at most `mostBytes`.
struct PictureLimits {
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t mostBytes = 0;
};

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba; // width * height pixels of R, G, B, A; row 0 is the first stored row
};

// The picture in `file`, or none with the reason in `*why` ("NAME is 4x4 pixels, ..."; the caller
// adds the "! " and the name). A PNG's row 0 is its top row, as this plug-in's PNG files put the
// first stored row at the top; a TGA's row 0 is its bottom row, as this plug-in's TGA files hold
// the first stored row first with a lower-left origin, whichever origin the file states. Palette,
// grey, 16-bit and transparency-keyed PNGs are widened to RGBA8 without gamma; TGA files of types
// 1, 2, 3 and their run-length forms 9, 10, 11 with 8-, 15-, 16-, 24- or 32-bit pixels are read.
std::optional<Picture> ReadPicture(PictureKind kind, std::span<const uint8_t> file, const PictureLimits &limits,
                                   std::string *why);

} // namespace irvane
