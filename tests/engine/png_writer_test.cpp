// The streaming PNG writer: rows handed over in pieces of any size, pictures deflated in several
// pieces on several threads, and what it refuses; ImageMagick decodes what it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "image_tools.h"
#include "test_files.h"
#include "texture/png_encode.h"

namespace {

using Bytes = std::vector<uint8_t>;
using irvane::PngColour;
using irvane::PngWriter;

// Smooth rows with noise, the kind of picture whose filters differ row by row.
Bytes Pixels(uint32_t width, uint32_t height, size_t channels, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out(size_t{width} * height * channels);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<uint8_t>(i / channels % width + i / (width * channels) * 3 + random() % 8);
    return out;
}

// The writer fed `rows` a call, round robin, on `threads` threads.
Bytes Written(const Bytes &pixels, uint32_t width, uint32_t height, PngColour colour, unsigned threads,
              const std::vector<size_t> &rows, bool *finished) {
    Bytes file;
    PngWriter png(width, height, colour, threads,
                  [&](const uint8_t *data, size_t size) { file.insert(file.end(), data, data + size); });
    const size_t rowBytes = size_t{width} * irvane::PngChannels(colour);
    for (size_t at = 0, k = 0; at < height; ++k) {
        const size_t count = std::min<size_t>(rows[k % rows.size()], height - at);
        png.Rows(pixels.data() + at * rowBytes, count);
        at += count;
    }
    *finished = png.Finish();
    return file;
}

#ifndef _WIN32
// ImageMagick's RGBA of the picture, as the writer's input widens to it.
Bytes AsRgba(const Bytes &pixels, PngColour colour) {
    if (colour == PngColour::Rgba) return pixels;
    Bytes out;
    for (uint8_t v : pixels)
        out.insert(out.end(), {v, v, v, 255});
    return out;
}
#endif

} // namespace

TEST(PngWriter, RowsInPiecesOnAnyThreadsDecodeWholeAndAlike) {
    testing_support::TempDir dir;
    struct Case {
        const char *name;
        uint32_t width, height;
        PngColour colour;
    };
    // Larger than a deflate piece, so that several follow one another in the stream, and a last
    // piece of a single row.
    const size_t rowsPerPiece = PngWriter::kPngPieceBytes / (700 * 4);
    const Case cases[] = {
        {"RGBA, several pieces", 700, static_cast<uint32_t>(3 * rowsPerPiece + 1), PngColour::Rgba},
        {"grey, several pieces", 1500, 1500, PngColour::Grey},
        {"RGBA, one pixel", 1, 1, PngColour::Rgba},
        {"grey, 3 by 7", 3, 7, PngColour::Grey},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes pixels = Pixels(c.width, c.height, irvane::PngChannels(c.colour), c.width);
        bool finished = false;
        const Bytes whole = Written(pixels, c.width, c.height, c.colour, 1, {c.height}, &finished);
        ASSERT_TRUE(finished);
        EXPECT_EQ(whole[25], static_cast<uint8_t>(c.colour));
        for (unsigned threads : {1u, 4u}) {
            const Bytes pieces = Written(pixels, c.width, c.height, c.colour, threads, {1, 3, 250, 2}, &finished);
            EXPECT_TRUE(finished);
            EXPECT_TRUE(pieces == whole) << threads << " threads";
        }
#ifndef _WIN32 // ImageMagick decodes where the tests run on Linux
        testing_support::WriteFile(dir / "p.png", whole);
        const testing_support::Picture decoded =
            testing_support::ImageMagickPicture(dir / "p.png", c.width, c.height, dir.Path());
        EXPECT_TRUE(decoded.rgba == AsRgba(pixels, c.colour));
#endif
    }
}

TEST(PngWriter, RefusesTooFewRowsAndPicturesItCannotHold) {
    const Bytes pixels = Pixels(16, 16, 4, 1);
    {
        PngWriter png(16, 16, PngColour::Rgba, 2, [](const uint8_t *, size_t) {});
        png.Rows(pixels.data(), 15);
        EXPECT_FALSE(png.Finish());
    }
    for (auto [w, h] : {std::pair<uint32_t, uint32_t>{0, 5}, {5, 0}, {1u << 20, 1u << 20}}) {
        size_t written = 0;
        PngWriter png(w, h, PngColour::Rgba, 1, [&](const uint8_t *, size_t size) { written += size; });
        png.Rows(pixels.data(), 0);
        EXPECT_FALSE(png.Finish());
        EXPECT_EQ(written, 0u);
        EXPECT_TRUE(irvane::EncodePng(pixels.data(), w, h).empty());
    }
}
