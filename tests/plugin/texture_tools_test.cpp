// What the plug-in writes, opened by outside tools: ImageMagick identifies and decodes the DDS
// files and reads the TGA files; libsquish decodes the same DXT blocks; DDS files written by
// another imaging library replace a texture, and the TGA then written matches that library's
// own decoded picture.
#include <gtest/gtest.h>
#include <squish.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "texture/texture.h"
#include "texture_session.h"
#include "image_tools.h"

using fixtures::Bytes;
using fixtures::TextureRecord;
using fixtures::TextureSpec;
using irvane::LoadU32;

namespace {

using testing_support::Picture;
using testing_support::RunTool;

using testing_support::ImageMagickPicture;

namespace fs = std::filesystem;

Bytes RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out(n);
    for (auto &b : out)
        b = static_cast<uint8_t>(random());
    return out;
}

// The pixels of a 32-bit TGA file as it stores them, row by row in file order, as RGBA.
Picture TgaRows(const Bytes &tga) {
    Picture p{uint32_t(tga[12] | tga[13] << 8), uint32_t(tga[14] | tga[15] << 8), {}};
    for (size_t i = 18; i + 4 <= tga.size(); i += 4)
        p.rgba.insert(p.rgba.end(), {tga[i + 2], tga[i + 1], tga[i], tga[i + 3]});
    return p;
}

// The largest difference of the colour channels, over the pixels that `mask` shows opaque (all
// when it is null), and of the alpha channel over all pixels; `flip` compares row y of `a` with
// row height - 1 - y of `b`.
// Decoders that widen 5- and 6-bit channels by repeating their high bits differ from ours, which
// leaves the low bits zero, by up to 7.
struct Difference {
    int colour = 0, alpha = 0;
};
Difference Compare(const Picture &a, const Picture &b, bool flip = false) {
    Difference d;
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x) {
            const uint8_t *p = a.Pixel(x, y), *q = b.Pixel(x, flip ? b.height - 1 - y : y);
            d.alpha = std::max(d.alpha, std::abs(p[3] - q[3]));
            if (p[3] == 0 || q[3] == 0) continue; // the colour of a transparent pixel is free
            for (int c = 0; c < 3; ++c)
                d.colour = std::max(d.colour, std::abs(p[c] - q[c]));
        }
    return d;
}

class TextureTools : public texture_tests::TextureSession {};

struct Format {
    const char *name;
    uint32_t formatcode, kindcode;
    size_t bytesPerBlock; // 16 bytes per 4 by 4 pixels for grey
    int squishFlags;
};
const Format kFormats[] = {
    {"DXT1", 1, 0, 8, squish::kDxt1},
    {"DXT3", 4, 0, 16, squish::kDxt3},
    {"DXT5", 5, 0, 16, squish::kDxt5},
    {"grey", 7, 3, 16, 0},
};

} // namespace

TEST_F(TextureTools, ImageMagickOpensTheDdsAndTgaFiles) {
    constexpr uint32_t kWidth = 32, kHeight = 16;
    for (const Format &f : kFormats) {
        SCOPED_TRACE(f.name);
        TextureSpec spec;
        spec.width = kWidth;
        spec.height = kHeight;
        spec.formatcode = f.formatcode;
        spec.kindcode = f.kindcode;
        spec.pixels = RandomBytes(kWidth * kHeight / 16 * f.bytesPerBlock, f.formatcode);
        LoadTextures({TextureRecord("Rock", spec)});
        ASSERT_TRUE(Extract(0));
        ASSERT_TRUE(texture_tests::ConvertToTga(0));

        auto [status, text] = RunTool("identify -format '%m %w %h' Rock.dds Rock.tga", work);
        EXPECT_EQ(status, 0) << text;
        EXPECT_EQ(text, "DDS 32 16TGA 32 16");

        const Picture dds = ImageMagickPicture(work / "Rock.dds", kWidth, kHeight, work);
        const Picture tga = ImageMagickPicture(work / "Rock.tga", kWidth, kHeight, work);
        if (f.formatcode == 7) {
            // Grey rows are stored as they are, first row first under a lower-left origin, as
            // the DXT ones: the picture shows upside down, like theirs.
            const Bytes file = Out("Rock.tga");
            EXPECT_EQ(Bytes(file.begin() + 18 + 768, file.end()), spec.pixels);
            const Difference shown = Compare(tga, dds, true);
            EXPECT_EQ(shown.colour, 0);
            EXPECT_EQ(shown.alpha, 0);
            continue;
        }
        const Difference ours = Compare(TgaRows(Out("Rock.tga")), dds);
        EXPECT_LE(ours.colour, 7);
        EXPECT_LE(ours.alpha, 1);
        // The TGA's lower-left origin shows the texture's first row at the bottom.
        const Difference shown = Compare(tga, dds, true);
        EXPECT_LE(shown.colour, 7);
        EXPECT_LE(shown.alpha, 1);
    }
}

// A texture with its whole mip chain gets the head ImageMagick gives its own DDS file of such a
// picture: the mip count flag, the mip-map and complex caps, the top level's size as linear size;
// readers that follow the format then see every level.
TEST_F(TextureTools, TheDdsHeadIsTheOneImageMagickWritesForAMipChain) {
    constexpr uint32_t kSide = 128, kLevels = 8;
    const struct {
        const char *name, *compression;
        uint32_t formatcode;
        size_t bytesPerBlock;
    } cases[] = {{"DXT1", "dxt1", 1, 8}, {"DXT5", "dxt5", 5, 16}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TextureSpec spec;
        spec.width = spec.height = kSide;
        spec.formatcode = c.formatcode;
        spec.mipcount = kLevels;
        size_t chain = 0;
        for (uint32_t side = kSide; side >= 1; side /= 2)
            chain += size_t{std::max(side / 4, 1u)} * std::max(side / 4, 1u) * c.bytesPerBlock;
        spec.pixels = RandomBytes(chain, c.formatcode);
        LoadTextures({TextureRecord("Rock", spec)});
        ASSERT_TRUE(Extract(0));
        auto [status, text] = RunTool(std::string("convert -size 128x128 plasma:fractal -alpha set -channel A -fx "
                                                  "'i/w' +channel -define dds:compression=") +
                                          c.compression + " -define dds:mipmaps=8 theirs.dds",
                                      work);
        ASSERT_EQ(status, 0) << text;
        const Bytes ours = Out("Rock.dds"), theirs = testing_support::ReadFile(work / "theirs.dds");
        ASSERT_GE(theirs.size(), 128u);
        EXPECT_EQ(ours.size(), 128 + chain);
        for (size_t field : {8, 20, 28, 108, 112}) {
            SCOPED_TRACE(field);
            EXPECT_EQ(LoadU32(&ours[field]), LoadU32(&theirs[field]));
        }
        EXPECT_EQ(LoadU32(&ours[8]), 0xA1007u);
        EXPECT_EQ(LoadU32(&ours[108]), 0x401008u);
        auto [idStatus, idText] = RunTool("identify -format '%m %w %h' Rock.dds", work);
        EXPECT_EQ(idStatus, 0) << idText;
        EXPECT_EQ(idText, "DDS 128 128");
    }
}

TEST_F(TextureTools, LibsquishDecodesTheSameBlocksAlike) {
    constexpr uint32_t kWidth = 64, kHeight = 64;
    for (const Format &f : kFormats) {
        if (f.squishFlags == 0) continue;
        SCOPED_TRACE(f.name);
        TextureSpec spec;
        spec.width = kWidth;
        spec.height = kHeight;
        spec.formatcode = f.formatcode;
        spec.pixels = RandomBytes(kWidth * kHeight / 16 * f.bytesPerBlock, 100 + f.formatcode);
        LoadTextures({TextureRecord("Rock", spec)});
        ASSERT_TRUE(texture_tests::ConvertToTga(0));
        Picture squished{kWidth, kHeight, Bytes(kWidth * kHeight * 4)};
        squish::DecompressImage(squished.rgba.data(), kWidth, kHeight, spec.pixels.data(), f.squishFlags);
        const Difference d = Compare(TgaRows(Out("Rock.tga")), squished);
        EXPECT_LE(d.colour, 7);
        EXPECT_LE(d.alpha, 0);
    }
}

TEST_F(TextureTools, DdsFilesFromAnotherLibraryReplaceATexture) {
    const fs::path samples = fs::path(VORLEN_SHARED_DIR) / "testdata" / "dds";
    ASSERT_TRUE(fs::is_directory(samples)) << "no DDS files made by other tools in " << samples;
    struct Case {
        const char *dds, *png;
        uint32_t formatcode;
    };
    // bc1.dds holds the blocks of the DXT1 file behind the extended "DX10" header.
    const Case cases[] = {
        {"dxt1-rgb-4bbp-noalpha_MipMaps-1.dds", "dxt1-rgb-4bbp-noalpha_MipMaps-1.png", 1},
        {"dxt5-argb-8bbp-interpolatedalpha_MipMaps-1.dds", "dxt5-argb-8bbp-interpolatedalpha_MipMaps-1.png", 5},
        {"bc1.dds", "dxt1-rgb-4bbp-noalpha_MipMaps-1.png", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dds);
        TextureSpec spec;
        spec.width = spec.height = 64;
        spec.mipcount = 7;
        spec.formatcode = c.formatcode;
        spec.pixels = RandomBytes(64 * 64 / 16 * (c.formatcode == 1 ? 8 : 16), 7);
        LoadTextures({TextureRecord("Rock", spec)});
        log().clear();
        ASSERT_EQ(VorlenDataReplace((samples / c.dds).c_str(), 0), 1) << VorlenLastError();
        ASSERT_EQ(log().size(), 4u);
        EXPECT_EQ(log()[1].rfind("New texture: 256x256 (1 mips) ", 0), 0u) << log()[1];
        ItemCallback callback = &testing_support::IgnoreLine;
        VorlenDataLoad(Rebuilt().c_str(), &callback, 0);
        ASSERT_TRUE(texture_tests::ConvertToTga(0));
        const Picture tga = TgaRows(Out("Rock.tga"));
        ASSERT_EQ(tga.rgba.size(), 256u * 256 * 4);
        const Picture png = ImageMagickPicture(samples / c.png, 256, 256, work);
        const Difference d = Compare(tga, png);
        EXPECT_LE(d.colour, 7);
        EXPECT_LE(d.alpha, 0);
    }
}
