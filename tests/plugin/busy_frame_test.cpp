// The busy bar's frames, without a window system.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "busy/animation_frame.h"

using irvane::BgrToRgb;
using irvane::BusyAnimation;
using irvane::kBusyBackground;
using irvane::OffscreenImage;

namespace {

constexpr uint32_t kBarBgr = 0xDF001F;        // as the archive loader passes it
constexpr uint32_t kBarRgb = 0x1F00DF;        // red 31, green 0, blue 223
constexpr uint32_t kBackgroundRgb = 0xD9D0C8; // red 217, green 208, blue 200

} // namespace

TEST(BusyFrame, ColoursAreConvertedFromBgr) {
    // Red and blue trade places and green stays put: 0xDF001F becomes 0x1F00DF. The pure red and
    // pure blue rows catch a missing swap, which 0x00FF00 and 0xF7F7F7 cannot, since they read the
    // same both ways.
    struct Case {
        uint32_t bgr, rgb;
    } cases[] = {{kBarBgr, kBarRgb},   {kBusyBackground, kBackgroundRgb},
                 {0x0000FF, 0xFF0000}, {0x00FF00, 0x00FF00},
                 {0xFF0000, 0x0000FF}, {0xF7F7F7, 0xF7F7F7}};
    for (const Case &c : cases)
        EXPECT_EQ(BgrToRgb(c.bgr), c.rgb) << std::hex << c.bgr;
}

TEST(BusyFrame, BarSweepsThroughFourPhasesAndCycles) {
    // Bar edges and phase as they stand after that many draws. At width 537 the step is 537 / 50 =
    // 10, so 53 steps reach 530 and the 54th is cut from 540 to 537. The phase moves on in that
    // same frame. Four phases of 54 frames make a cycle of 216, so frame 217 matches frame 1.
    struct Expect {
        int frame;
        int32_t a, b;
        int phase;
    } expects[] = {
        {1, 0, 10, 0},      {2, 0, 20, 0},      {53, 0, 530, 0},    {54, 0, 537, 1},  {55, 10, 537, 1},
        {107, 530, 537, 1}, {108, 537, 537, 2}, {109, 527, 537, 2}, {161, 7, 537, 2}, {162, 0, 537, 3},
        {163, 0, 527, 3},   {215, 0, 7, 3},     {216, 0, 0, 0},     {217, 0, 10, 0},  {270, 0, 537, 1},
    };
    BusyAnimation animation(537, 17, kBusyBackground, kBarBgr);
    int frame = 0;
    for (const Expect &e : expects) {
        // The animation only steps forward and is shared by all rows, so rows must stay in
        // ascending frame order.
        while (frame < e.frame) {
            animation.DrawNextFrame();
            ++frame;
        }
        EXPECT_EQ(animation.Bar().a, e.a) << "frame " << frame;
        EXPECT_EQ(animation.Bar().b, e.b) << "frame " << frame;
        EXPECT_EQ(animation.Bar().phase, e.phase) << "frame " << frame;
    }
}

TEST(BusyFrame, StepIsAFiftiethOfTheWidth) {
    BusyAnimation animation(100, 5, kBusyBackground, kBarBgr);
    animation.DrawNextFrame();
    EXPECT_EQ(animation.Bar().b, 2);
}

// Lines rise from lower left to upper right, 8 pixels apart, anchored to the image origin
// wherever the bar starts; the bar's right edge is not painted.
TEST(BusyFrame, HatchLinesLieOnTheBackwardDiagonalInsideTheBar) {
    BusyAnimation animation(537, 17, kBusyBackground, kBarBgr);
    animation.DrawNextFrame(); // bar [0, 10)
    const OffscreenImage &image = animation.Image();
    // Bar pixels have x + y equal to 7, 15 or 23. At (10, 5) the sum is 15 too, but x = 10 is the
    // excluded right edge, so background is expected.
    struct Probe {
        int32_t x, y;
        bool bar;
    } probes[] = {{7, 0, true},  {6, 1, true},  {0, 7, true},  {8, 7, true},  {7, 16, true},  {9, 6, true},
                  {0, 0, false}, {6, 0, false}, {8, 0, false}, {1, 7, false}, {10, 5, false}, {15, 0, false}};
    for (const Probe &p : probes)
        EXPECT_EQ(image.Pixel(p.x, p.y), p.bar ? kBarRgb : kBackgroundRgb) << p.x << "," << p.y;
}

TEST(BusyFrame, EveryFrameKeepsTheHatchInsideTheBar) {
    BusyAnimation animation(537, 17, kBusyBackground, kBarBgr);
    // One full cycle, ending on the empty bar [0, 0), where every pixel must be background.
    for (int frame = 1; frame <= 216; ++frame) {
        animation.DrawNextFrame();
        const OffscreenImage &image = animation.Image();
        const int32_t a = animation.Bar().a, b = animation.Bar().b;
        int wrong = 0;
        for (int32_t y = 0; y < image.Height(); ++y)
            for (int32_t x = 0; x < image.Width(); ++x) {
                // The sum uses image coordinates, not x - a, so the lines stand still while the
                // bar's edges move over them.
                const bool onLine = x >= a && x < b && (x + y) % 8 == 7;
                // Mismatches are counted so that a bad frame gives one message, not up to 537 * 17
                // = 9129.
                wrong += image.Pixel(x, y) != (onLine ? kBarRgb : kBackgroundRgb);
            }
        ASSERT_EQ(wrong, 0) << "frame " << frame << " bar [" << a << ", " << b << ")";
    }
}

TEST(BusyFrame, FillsClipToTheImage) {
    OffscreenImage image(4, 3);
    // The rectangle overhangs the 4 by 3 image on every side.
    image.FillSolid({-5, -5, 50, 50}, 0x112233);
    image.FillHatch({-3, 1, 9, 9}, 0xABCDEF);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(image.Pixel(x, y), y >= 1 && (x + y) % 8 == 7 ? 0xABCDEFu : 0x112233u) << x << "," << y;
}
