// The mip chain below a picture (area averages, colour in linear light, alpha as stored) and the
// encoding of a level's blocks over many threads.
#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <vector>

#include "texture/dxt_encode.h"

namespace {

using irvane::BuildMipChain;
using irvane::MipFilter;
using irvane::RgbaLevel;

// A picture of one value in every colour channel, alpha as given.
RgbaLevel Grey(uint32_t width, uint32_t height, const std::vector<uint8_t> &values, const std::vector<uint8_t> &alpha) {
    RgbaLevel level{width, height, {}};
    for (size_t i = 0; i < values.size(); ++i)
        level.rgba.insert(level.rgba.end(), {values[i], values[i], values[i], alpha[i]});
    return level;
}

} // namespace

TEST(MipChain, AveragesAreAreaWeightedColourInLinearLightAlphaAsStored) {
    struct Case {
        const char *name;
        RgbaLevel top;
        MipFilter filter;
        uint32_t width, height; // of level 1
        std::vector<uint8_t> colour, alpha;
    };
    const Case cases[] = {
        // Black and white average to half the light, which sRGB stores as 188; as data, 128.
        {"checker, colour", Grey(2, 2, {0, 255, 255, 0}, {0, 255, 255, 0}), MipFilter::Colour, 1, 1, {188}, {128}},
        {"checker, data", Grey(2, 2, {0, 255, 255, 0}, {0, 255, 255, 0}), MipFilter::Data, 1, 1, {128}, {128}},
        // Odd sides: each pixel below covers 2.5 pixels above, the middle one shared.
        {"5 by 1",
         Grey(5, 1, {10, 20, 30, 40, 50}, {0, 50, 100, 150, 200}),
         MipFilter::Data,
         2,
         1,
         {18, 42},
         {40, 160}},
        {"3 by 3",
         Grey(3, 3, {0, 90, 255, 0, 90, 255, 0, 90, 255}, std::vector<uint8_t>(9, 255)),
         MipFilter::Data,
         1,
         1,
         {115},
         {255}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<RgbaLevel> chain = BuildMipChain(c.top, 2, c.filter);
        ASSERT_EQ(chain.size(), 2u);
        EXPECT_EQ(chain[0].rgba, c.top.rgba);
        ASSERT_EQ(chain[1].width, c.width);
        ASSERT_EQ(chain[1].height, c.height);
        for (size_t i = 0; i < c.colour.size(); ++i) {
            EXPECT_EQ(chain[1].rgba[i * 4], c.colour[i]) << i;
            EXPECT_EQ(chain[1].rgba[i * 4 + 2], c.colour[i]) << i;
            EXPECT_EQ(chain[1].rgba[i * 4 + 3], c.alpha[i]) << i;
        }
    }
}

TEST(MipChain, EachLevelOfAPowerOfTwoIsTheBoxFilterOfTheTop) {
    std::mt19937 random(3);
    RgbaLevel top{16, 8, std::vector<uint8_t>(16 * 8 * 4)};
    for (uint8_t &b : top.rgba)
        b = static_cast<uint8_t>(random());
    const std::vector<RgbaLevel> chain = BuildMipChain(top, 5, MipFilter::Data);
    ASSERT_EQ(chain.size(), 5u);
    for (uint32_t level = 1; level < 5; ++level) {
        const RgbaLevel &l = chain[level];
        EXPECT_EQ(l.width, std::max(1u, 16u >> level));
        EXPECT_EQ(l.height, std::max(1u, 8u >> level));
        // Each pixel is the rounded mean of its box of the top level, with no rounding between.
        const uint32_t boxW = 16 / l.width, boxH = 8 / l.height;
        for (uint32_t y = 0; y < l.height; ++y)
            for (uint32_t x = 0; x < l.width; ++x)
                for (int c = 0; c < 4; ++c) {
                    double sum = 0;
                    for (uint32_t j = 0; j < boxH; ++j)
                        for (uint32_t i = 0; i < boxW; ++i)
                            sum += top.rgba[((y * boxH + j) * 16 + x * boxW + i) * 4 + static_cast<uint32_t>(c)];
                    const double mean = sum / (boxW * boxH);
                    EXPECT_NEAR(l.rgba[(y * l.width + x) * 4 + static_cast<uint32_t>(c)], mean, 0.5001)
                        << "level " << level << " at " << x << "," << y;
                }
    }
}

TEST(EncodeLevel, ThreadsGiveTheSameBlocksAsOne) {
    std::mt19937 random(8);
    RgbaLevel level{258, 130, std::vector<uint8_t>(258 * 130 * 4)};
    for (size_t i = 0; i < level.rgba.size(); ++i)
        level.rgba[i] = static_cast<uint8_t>((i / 4 % 258) + (random() & 15));
    for (irvane::DdsPixelFormat format :
         {irvane::DdsPixelFormat::Dxt1, irvane::DdsPixelFormat::Dxt3, irvane::DdsPixelFormat::Dxt5}) {
        const std::vector<uint8_t> one = irvane::EncodeLevel(level, format, 1);
        EXPECT_EQ(one.size(), size_t{65} * 33 * irvane::DxtBlockSize(irvane::DxtOf(format)));
        EXPECT_EQ(irvane::EncodeLevel(level, format, 8), one);
    }
}
