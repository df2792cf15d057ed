// The busy bar's frames converted to X pixels, without a display.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "busy/animation_frame.h"
#include "busy/xcb_presenter.h"

using irvane::OffscreenImage;
using irvane::XPixelFormat;

namespace {

// The three channels differ, so a swapped channel or a reversed byte order shows in the expected
// bytes.
constexpr uint32_t kBarRgb = 0x1F00DF;        // red 31, green 0, blue 223
constexpr uint32_t kBackgroundRgb = 0xD9D0C8; // red 217, green 208, blue 200

} // namespace

// Each format goes through the pixel value, the row length and the packed bytes in turn, so a
// failure shows which of the three steps is off.
TEST(BusyPixels, FramePixelsArePackedForTheWindowFormat) {
    XPixelFormat rgb24{24, 32, 32, false, 0xFF0000, 0x00FF00, 0x0000FF};
    XPixelFormat rgb24Msb = rgb24;
    rgb24Msb.msbFirst = true;
    XPixelFormat argb32 = rgb24;
    argb32.depth = 32;
    // Red and blue trade masks: red 0x1F lands in the low byte and blue 0xDF in bits 16 to 23,
    // which gives 0x00DF001F.
    XPixelFormat bgr24{24, 32, 32, false, 0x0000FF, 0x00FF00, 0xFF0000};
    XPixelFormat packed24{24, 24, 32, false, 0xFF0000, 0x00FF00, 0x0000FF};
    struct Case {
        const char *name;
        XPixelFormat format;
        uint32_t pixel;
        size_t stride; // of a 3-pixel row
        std::vector<uint8_t> firstPixel;
    } cases[] = {
        {"24 on 32, LSB first", rgb24, 0x001F00DF, 12, {0xDF, 0x00, 0x1F, 0x00}},
        {"24 on 32, MSB first", rgb24Msb, 0x001F00DF, 12, {0x00, 0x1F, 0x00, 0xDF}},
        {"32 with alpha", argb32, 0xFF1F00DF, 12, {0xDF, 0x00, 0x1F, 0xFF}},
        {"24, blue high", bgr24, 0x00DF001F, 12, {0x1F, 0x00, 0xDF, 0x00}},
        {"24 packed, rows padded", packed24, 0x001F00DF, 12, {0xDF, 0x00, 0x1F}},
    };
    OffscreenImage image(3, 2);
    image.FillSolid({0, 0, 3, 2}, kBackgroundRgb);
    image.FillSolid({0, 1, 1, 2}, kBarRgb); // first pixel of the second row
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(irvane::IsSupportedFormat(c.format));
        // At depth 32 the byte outside the colour masks must come out as 0xFF; at depth 24 it
        // stays 0.
        EXPECT_EQ(irvane::ToXPixel(kBarRgb, c.format), c.pixel);
        ASSERT_EQ(irvane::ScanlineBytes(3, c.format), c.stride);
        std::vector<uint8_t> out;
        irvane::PackRows(image, 1, 1, c.format, out);
        ASSERT_EQ(out.size(), c.stride);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + static_cast<long>(c.firstPixel.size())),
                  c.firstPixel);
        // Only the packed format has padding: 3 pixels of 3 bytes end at byte 9 of 12. With 4
        // bytes a pixel the row is full and the loop does not run.
        const size_t bytes = c.format.bitsPerPixel / 8u;
        for (size_t i = 3 * bytes; i < c.stride; ++i)
            EXPECT_EQ(out[i], 0) << "padding byte " << i;
        std::vector<uint8_t> both;
        irvane::PackRows(image, 0, 2, c.format, both);
        EXPECT_EQ(both.size(), 2 * c.stride);
        // A row packs to the same bytes alone or behind another; the second row starts exactly one
        // stride in.
        EXPECT_TRUE(std::equal(out.begin(), out.end(), both.begin() + static_cast<long>(c.stride)));
    }
}

// Size alone does not make a format writable: the last one is 24 on 32 like the accepted ones, but
// its colour masks are zero.
TEST(BusyPixels, FormatsOtherThanTrueColor24Or32AreNotWritten) {
    XPixelFormat rgb565{16, 16, 32, false, 0xF800, 0x07E0, 0x001F};
    XPixelFormat indexed{8, 8, 32, false, 0, 0, 0};
    XPixelFormat noVisual{24, 32, 32, false, 0, 0, 0};
    for (const XPixelFormat &f : {rgb565, indexed, noVisual})
        EXPECT_FALSE(irvane::IsSupportedFormat(f));
}
