// New texture records from PNG and TGA pictures: every format and its mip levels, the plug-in's
// own exports read back where their texels were, the TGA layouts other tools write, and the
// pictures that are refused.
#include <gtest/gtest.h>
#include <squish.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "datafile/datafile_ops.h"
#include "texture/dds_source.h"
#include "texture/dxt_encode.h"
#include "texture/png_encode.h"
#include "texture/texture.h"
#include "texture_session.h"

using fixtures::Bytes;
using fixtures::TextureRecord;
using fixtures::TextureSpec;
using irvane::LoadU32;

namespace {

// A picture that no turn or mirror maps onto itself: a red ramp across, a green ramp down, blue
// and alpha by quadrant.
Bytes Asymmetric(uint32_t width, uint32_t height, bool cutOut) {
    Bytes rgba;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const bool right = x * 2 >= width, low = y * 2 >= height;
            const uint8_t alpha =
                cutOut ? (right && low ? 0 : 255) : static_cast<uint8_t>(255 - 40 * (right + 2 * low));
            rgba.insert(rgba.end(), {static_cast<uint8_t>(x * 255 / std::max(1u, width - 1)),
                                     static_cast<uint8_t>(y * 255 / std::max(1u, height - 1)),
                                     static_cast<uint8_t>(right ? 200
                                                          : low ? 90
                                                                : 20),
                                     alpha});
        }
    return rgba;
}

// Ramps in every channel, within DXT's reach: red across, green down, blue along the diagonal;
// alpha a ramp too, or for DXT1 cut out in the lower right quarter.
Bytes Smooth(uint32_t width, uint32_t height, bool cutOut) {
    Bytes rgba;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t across = x * 255 / std::max(1u, width - 1), down = y * 255 / std::max(1u, height - 1);
            const uint8_t alpha =
                cutOut ? (x * 2 >= width && y * 2 >= height ? 0 : 255) : static_cast<uint8_t>(255 - across * 100 / 255);
            rgba.insert(rgba.end(), {static_cast<uint8_t>(across), static_cast<uint8_t>(down),
                                     static_cast<uint8_t>((across + down) / 2), alpha});
        }
    return rgba;
}

// DXT blocks decoded by the plug-in's decoder, RGBA, as the PNG files have them.
Bytes Decoded(const Bytes &blocks, uint32_t width, uint32_t height, irvane::DdsPixelFormat format) {
    const irvane::DxtFormat dxt = irvane::DxtOf(format);
    Bytes rgba(size_t{width} * height * 4);
    for (uint32_t y = 0; y < height; y += 4) {
        uint8_t *rows[4] = {};
        const int count = static_cast<int>(std::min(4u, height - y));
        for (int j = 0; j < count; ++j)
            rows[j] = rgba.data() + (size_t{y} + static_cast<size_t>(j)) * width * 4;
        irvane::DecodeDxtBlockRow(dxt, blocks.data() + y / 4 * irvane::DxtBlockRowSize(dxt, width), width, count, rows,
                                  4, irvane::ColourExpansion::Replicated);
    }
    for (size_t i = 0; i < rgba.size(); i += 4)
        std::swap(rgba[i], rgba[i + 2]);
    return rgba;
}

// DXT1 keeps alpha as on or off.
Bytes OneBitAlpha(Bytes rgba) {
    for (size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = rgba[i] >= 128 ? 255 : 0;
    return rgba;
}

struct Error {
    double colourPsnr = 99; // over the pixels both show (alpha not 0)
    int alpha = 0;          // largest difference
};
Error Compare(const Bytes &a, const Bytes &b) {
    Error e;
    double sum = 0;
    size_t count = 0;
    for (size_t i = 0; i + 4 <= std::min(a.size(), b.size()); i += 4) {
        e.alpha = std::max(e.alpha, std::abs(a[i + 3] - b[i + 3]));
        if (a[i + 3] == 0 || b[i + 3] == 0) continue;
        for (int c = 0; c < 3; ++c, ++count)
            sum += std::pow(a[i + static_cast<size_t>(c)] - b[i + static_cast<size_t>(c)], 2);
    }
    if (sum > 0) e.colourPsnr = 10 * std::log10(255.0 * 255.0 * static_cast<double>(count) / sum);
    if (a.size() != b.size()) e.colourPsnr = 0;
    return e;
}

// A TGA file of `rgba` (rows in stored order): 32- or 24-bit, or 8-bit through a grey palette
// (type 1) or plain grey (type 3), raw or run-length coded, either origin, either direction.
struct TgaLayout {
    const char *name;
    int bits;
    uint8_t type; // 1, 2, 3 or 9, 10, 11
    bool topDown, rightToLeft;
};
Bytes Tga(const Bytes &rgba, uint32_t width, uint32_t height, const TgaLayout &layout) {
    Bytes out(18, 0);
    out[2] = layout.type;
    if ((layout.type & 7) == 1) {
        out[1] = 1;
        out[5] = 0; // 256 entries
        out[6] = 1;
        out[7] = 24;
    }
    out[12] = static_cast<uint8_t>(width);
    out[13] = static_cast<uint8_t>(width >> 8);
    out[14] = static_cast<uint8_t>(height);
    out[15] = static_cast<uint8_t>(height >> 8);
    out[16] = static_cast<uint8_t>(layout.bits);
    out[17] = static_cast<uint8_t>((layout.bits == 32 ? 8 : 0) | (layout.topDown ? 0x20 : 0) |
                                   (layout.rightToLeft ? 0x10 : 0));
    if ((layout.type & 7) == 1)
        for (int i = 0; i < 256; ++i)
            out.insert(out.end(), 3, static_cast<uint8_t>(i));
    std::vector<Bytes> pixels;
    for (uint32_t k = 0; k < height; ++k) {
        const uint32_t row = layout.topDown ? height - 1 - k : k;
        for (uint32_t i = 0; i < width; ++i) {
            const uint32_t x = layout.rightToLeft ? width - 1 - i : i;
            const uint8_t *p = &rgba[(size_t{row} * width + x) * 4];
            if (layout.bits == 8)
                pixels.push_back({p[0]});
            else if (layout.bits == 24)
                pixels.push_back({p[2], p[1], p[0]});
            else
                pixels.push_back({p[2], p[1], p[0], p[3]});
        }
    }
    if (layout.type < 8) {
        for (const Bytes &p : pixels)
            fixtures::Append(out, p);
        return out;
    }
    // Runs of equal pixels as repeat packets, the rest as raw packets, at most 128 a packet.
    for (size_t i = 0; i < pixels.size();) {
        size_t run = 1;
        while (i + run < pixels.size() && run < 128 && pixels[i + run] == pixels[i])
            ++run;
        if (run > 1) {
            out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
            fixtures::Append(out, pixels[i]);
            i += run;
            continue;
        }
        size_t raw = 1;
        while (i + raw < pixels.size() && raw < 128 && pixels[i + raw] != pixels[i + raw - 1])
            ++raw;
        out.push_back(static_cast<uint8_t>(raw - 1));
        for (size_t k = 0; k < raw; ++k)
            fixtures::Append(out, pixels[i + k]);
        i += raw;
    }
    return out;
}

class TexturePicture : public texture_tests::TextureSession {
protected:
    // Replaces item `index` from a file `name` holding `bytes`.
    bool ReplaceWith(int32_t index, const std::string &name, const Bytes &bytes) {
        testing_support::WriteFile(dir / name, bytes);
        log().clear();
        VorlenBeginRun(nullptr, nullptr);
        return VorlenDataReplace((dir / name).c_str(), index) != 0;
    }
    // Level `level` of item `index` of the datafile at `file`, RGBA, as the PNG files have it.
    Bytes Level(const std::string &file, size_t index, uint32_t level) {
        irvane::binfile df;
        irvane::CollectingDiagnostics lines;
        const irvane::FileSource source(file);
        irvane::LoadDatafile(source, file, df, lines, {}, false);
        auto image = irvane::DecodeLevelRgba(df, index, source, level, irvane::ColourExpansion::Replicated, lines);
        return image ? image->pixels : Bytes{};
    }
    // The record of item `index` in the datafile at `file`.
    Bytes Record(const std::string &file, size_t index) {
        irvane::binfile df;
        irvane::CollectingDiagnostics lines;
        const irvane::FileSource source(file);
        irvane::LoadDatafile(source, file, df, lines, {}, false);
        const Bytes all = testing_support::ReadFile(file);
        if (index >= df.items.size()) return {};
        return Bytes(all.begin() + df.items[index].offset, all.begin() + df.items[index].end);
    }
};

struct FormatCase {
    const char *name;
    uint32_t formatcode, kindcode;
    irvane::DdsPixelFormat format;
};
const FormatCase kFormats[] = {
    {"DXT1", 1, 0, irvane::DdsPixelFormat::Dxt1},
    {"DXT3", 4, 0, irvane::DdsPixelFormat::Dxt3},
    {"DXT5", 5, 0, irvane::DdsPixelFormat::Dxt5},
    {"GREY", 7, 3, irvane::DdsPixelFormat::Grey},
};

// The grey picture a grey texture keeps of an RGBA one.
Bytes Greyed(Bytes rgba) {
    for (size_t i = 0; i < rgba.size(); i += 4) {
        const uint8_t v =
            static_cast<uint8_t>((2126u * rgba[i] + 7152u * rgba[i + 1] + 722u * rgba[i + 2] + 5000u) / 10000u);
        rgba[i] = rgba[i + 1] = rgba[i + 2] = v;
        rgba[i + 3] = 255;
    }
    return rgba;
}

} // namespace

TEST_F(TexturePicture, EveryFormatIsEncodedWithEveryMipLevel) {
    struct Size {
        uint32_t width, height, mips;
    };
    for (const FormatCase &f : kFormats)
        for (const Size s : {Size{32, 16, 6}, Size{12, 6, 3}}) {
            SCOPED_TRACE(std::string(f.name) + " " + std::to_string(s.width) + "x" + std::to_string(s.height));
            // The texture's head says its size; the pixels it holds now are of no account.
            TextureSpec spec;
            spec.width = s.width;
            spec.height = s.height;
            spec.formatcode = f.formatcode;
            spec.kindcode = f.kindcode;
            spec.mipcount = s.mips;
            spec.pixels = Bytes(64, 0x11);
            LoadTextures({TextureRecord("Before", TextureSpec{}), TextureRecord("Rock", spec)});
            const Bytes oldRecord = Record(path, 1);
            const bool dxt1 = f.format == irvane::DdsPixelFormat::Dxt1;
            const Bytes picture = Smooth(s.width, s.height, dxt1);
            ASSERT_TRUE(ReplaceWith(1, "new.png", irvane::EncodePng(picture.data(), s.width, s.height)))
                << testing::PrintToString(log());
            EXPECT_EQ(log()[1], "New texture: " + std::to_string(s.width) + "x" + std::to_string(s.height) + " (" +
                                    std::to_string(s.mips) + " mips) " + f.name + " from new.png, its levels " +
                                    (f.format == irvane::DdsPixelFormat::Grey ? "filtered as stored"
                                                                              : "filtered in linear light"));

            const Bytes record = Record(Rebuilt(), 1);
            const uint64_t chain = irvane::ChainBytes(f.format, s.width, s.height, s.mips);
            const size_t lead = 21 + 4; // the payload's start, after the name "Rock"
            ASSERT_EQ(record.size(), oldRecord.size() - 64 + chain);
            // The head keeps every byte but sides, mip count and pixel count; the trailer likewise.
            EXPECT_EQ(Bytes(record.begin() + lead + 8, record.begin() + lead + 24),
                      Bytes(oldRecord.begin() + lead + 8, oldRecord.begin() + lead + 24));
            EXPECT_EQ(LoadU32(&record[lead + 0]), s.width);
            EXPECT_EQ(LoadU32(&record[lead + 4]), s.height);
            EXPECT_EQ(LoadU32(&record[lead + 24]), s.mips);
            EXPECT_EQ(LoadU32(&record[lead + 71]), chain);
            const size_t trailer = record.size() - 60;
            EXPECT_EQ(LoadU32(&record[trailer + 8]), s.width);
            EXPECT_EQ(LoadU32(&record[trailer + 12]), s.height);
            EXPECT_EQ(LoadU32(&record[trailer + 20]), s.mips);

            // Each level decodes within the encoder's error of the picture filtered down.
            const Bytes wanted = f.format == irvane::DdsPixelFormat::Grey ? Greyed(picture) : picture;
            const std::vector<irvane::RgbaLevel> levels = irvane::BuildMipChain(
                {s.width, s.height, wanted}, s.mips,
                f.format == irvane::DdsPixelFormat::Grey ? irvane::MipFilter::Data : irvane::MipFilter::Colour);
            for (uint32_t level = 0; level < s.mips; ++level) {
                SCOPED_TRACE("level " + std::to_string(level));
                const Bytes reference = dxt1 ? OneBitAlpha(levels[level].rgba) : levels[level].rgba;
                const Error e = Compare(Level(Rebuilt(), 1, level), reference);
                if (f.format == irvane::DdsPixelFormat::Grey) {
                    EXPECT_EQ(e.colourPsnr, 99);
                    continue;
                }
                // What libsquish's own cluster fit of the same level gives.
                const int w = static_cast<int>(levels[level].width), h = static_cast<int>(levels[level].height);
                Bytes blocks(static_cast<size_t>(squish::GetStorageRequirements(w, h, irvane::SquishFlags(f.format))));
                squish::CompressImage(reference.data(), w, h, blocks.data(), irvane::SquishFlags(f.format));
                const Error bound =
                    Compare(Decoded(blocks, levels[level].width, levels[level].height, f.format), reference);
                EXPECT_GE(e.colourPsnr, bound.colourPsnr - 0.1);
                EXPECT_LE(e.alpha, bound.alpha);
            }
            std::filesystem::remove(Rebuilt());
        }
}

TEST_F(TexturePicture, AnUntouchedExportPutsEveryTexelBackWhereItWas) {
    // Textures whose blocks the encoder made itself, so that an export encodes back alike.
    constexpr uint32_t kWidth = 32, kHeight = 16;
    std::vector<fixtures::DataRecord> records;
    for (const FormatCase &f : kFormats) {
        const Bytes picture = f.format == irvane::DdsPixelFormat::Grey
                                  ? Greyed(Asymmetric(kWidth, kHeight, false))
                                  : Asymmetric(kWidth, kHeight, f.format == irvane::DdsPixelFormat::Dxt1);
        const auto levels = irvane::BuildMipChain({kWidth, kHeight, picture}, 6,
                                                  f.format == irvane::DdsPixelFormat::Grey ? irvane::MipFilter::Data
                                                                                           : irvane::MipFilter::Colour);
        TextureSpec spec;
        spec.width = kWidth;
        spec.height = kHeight;
        spec.formatcode = f.formatcode;
        spec.kindcode = f.kindcode;
        spec.mipcount = 6;
        for (const auto &level : levels)
            fixtures::Append(spec.pixels, irvane::EncodeLevel(level, f.format, 1));
        records.push_back(
            TextureRecord(std::string("Tex") + f.name, spec, 0x300 + static_cast<uint32_t>(records.size())));
    }
    LoadTextures(records);
    VorlenSetWriteFlags(VorlenWritePng);
    for (int32_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(Extract(i));
        ASSERT_TRUE(texture_tests::ConvertToTga(i));
    }
    VorlenSetWriteFlags(0);
    for (int32_t i = 0; i < 4; ++i)
        for (const char *extension : {".png", ".tga"}) {
            const FormatCase &f = kFormats[i];
            SCOPED_TRACE(std::string(f.name) + extension);
            ASSERT_TRUE(
                ReplaceWith(i, std::string("Tex") + f.name + extension, Out(std::string("Tex") + f.name + extension)))
                << testing::PrintToString(log());
            // The texels are where they were: the TGA files' colours, their low bits zero, a little
            // darker than the PNG files'. (Turned or mirrored, the picture would be far off.)
            const Error e =
                Compare(Level(Rebuilt(), static_cast<size_t>(i), 0), Level(path, static_cast<size_t>(i), 0));
            EXPECT_GE(e.colourPsnr, extension == std::string(".png") ? 40 : 30);
            EXPECT_LE(e.alpha, f.format == irvane::DdsPixelFormat::Dxt1 ? 0 : 17);
            const Bytes record = Record(Rebuilt(), static_cast<size_t>(i));
            EXPECT_EQ(record.size(), Record(path, static_cast<size_t>(i)).size());
            EXPECT_EQ(LoadU32(&record[21 + 7 + 24]), 6u); // the mip count, after the name "TexDXTn"
            // A grey texture comes back byte for byte.
            if (f.format == irvane::DdsPixelFormat::Grey)
                EXPECT_EQ(Record(Rebuilt(), static_cast<size_t>(i)), Record(path, static_cast<size_t>(i)));
        }
}

TEST_F(TexturePicture, TgaLayoutsOfOtherToolsReadAsThePng) {
    constexpr uint32_t kWidth = 20, kHeight = 12;
    TextureSpec colour;
    colour.width = kWidth;
    colour.height = kHeight;
    colour.formatcode = 5;
    colour.mipcount = 3;
    TextureSpec grey = colour;
    grey.formatcode = 7;
    grey.kindcode = 3;
    LoadTextures({TextureRecord("Colour", colour), TextureRecord("Grey", grey, 0x301)});
    Bytes opaque = Asymmetric(kWidth, kHeight, false);
    for (size_t i = 3; i < opaque.size(); i += 4)
        opaque[i] = 255;
    const Bytes greyPicture = Greyed(opaque);
    const Bytes translucent = Asymmetric(kWidth, kHeight, false);
    // The PNG holds the first stored row at the top: the TGA files hold it at the bottom.
    auto flipped = [&](const Bytes &rgba) {
        Bytes out;
        for (uint32_t y = kHeight; y-- > 0;)
            out.insert(out.end(), rgba.begin() + y * kWidth * 4, rgba.begin() + (y + 1) * kWidth * 4);
        return out;
    };
    ASSERT_TRUE(ReplaceWith(0, "ref.png", irvane::EncodePng(translucent.data(), kWidth, kHeight)));
    const Bytes translucentRecord = Record(Rebuilt(), 0);
    ASSERT_TRUE(ReplaceWith(0, "ref.png", irvane::EncodePng(opaque.data(), kWidth, kHeight)));
    const Bytes opaqueRecord = Record(Rebuilt(), 0);
    ASSERT_TRUE(ReplaceWith(1, "ref.png", irvane::EncodePng(greyPicture.data(), kWidth, kHeight)));
    const Bytes greyRecord = Record(Rebuilt(), 1);

    const TgaLayout layouts[] = {
        {"32-bit, lower left", 32, 2, false, false},
        {"32-bit, upper left", 32, 2, true, false},
        {"32-bit, right to left", 32, 2, false, true},
        {"24-bit", 24, 2, false, false},
        {"32-bit run-length", 32, 10, true, false},
        {"24-bit run-length", 24, 10, false, true},
        {"grey palette", 8, 1, false, false},
        {"grey palette run-length", 8, 9, true, false},
        {"grey", 8, 3, false, false},
        {"grey run-length", 8, 11, true, true},
    };
    for (const TgaLayout &layout : layouts) {
        SCOPED_TRACE(layout.name);
        const bool isGrey = layout.bits == 8;
        const Bytes &picture = isGrey ? greyPicture : layout.bits == 24 ? opaque : translucent;
        ASSERT_TRUE(ReplaceWith(isGrey ? 1 : 0, "new.tga", Tga(picture, kWidth, kHeight, layout)))
            << testing::PrintToString(log());
        EXPECT_EQ(Record(Rebuilt(), isGrey ? 1 : 0), isGrey              ? greyRecord
                                                     : layout.bits == 24 ? opaqueRecord
                                                                         : translucentRecord);
    }
    // The same bytes in a PNG file as in the TGA file's rows are the texture upside down.
    ASSERT_TRUE(ReplaceWith(0, "flipped.png", irvane::EncodePng(flipped(translucent).data(), kWidth, kHeight)));
    EXPECT_NE(Record(Rebuilt(), 0), translucentRecord);
}

TEST_F(TexturePicture, RefusedPicturesWriteNothing) {
    TextureSpec spec;
    spec.width = 16;
    spec.height = 8;
    spec.formatcode = 1;
    spec.mipcount = 5;
    spec.pixels = Bytes(64 + 16 + 8 + 8 + 8, 0x22);
    LoadTextures({TextureRecord("Rock", spec)});
    const Bytes picture = Asymmetric(16, 8, true);
    const Bytes png = irvane::EncodePng(picture.data(), 16, 8);
    // A PNG that states 60000 by 60000 pixels, its header's checksum right: refused by its size
    // before a byte of it is inflated.
    Bytes huge = png;
    huge[16] = huge[20] = 0;
    huge[17] = huge[21] = 0;
    huge[18] = huge[22] = 0xEA;
    huge[19] = huge[23] = 0x60;
    {
        uint32_t crc = 0xFFFFFFFF;
        for (size_t i = 12; i < 29; ++i) {
            crc ^= huge[i];
            for (int k = 0; k < 8; ++k)
                crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
        crc ^= 0xFFFFFFFF;
        huge[29] = static_cast<uint8_t>(crc >> 24);
        huge[30] = static_cast<uint8_t>(crc >> 16);
        huge[31] = static_cast<uint8_t>(crc >> 8);
        huge[32] = static_cast<uint8_t>(crc);
    }
    const Bytes tga = Tga(picture, 16, 8, {"", 32, 2, false, false});
    Bytes wrongType = tga;
    wrongType[2] = 32;
    struct Case {
        const char *file;
        Bytes bytes;
        const char *line;
    };
    const Bytes small = Asymmetric(8, 8, true);
    const Case cases[] = {
        {"small.png", irvane::EncodePng(small.data(), 8, 8),
         "! small.png is 8x8 pixels, the texture 16x8; nothing written."},
        {"huge.png", huge, "! huge.png is 60000x60000 pixels, the texture 16x8; nothing written."},
        {"small.tga", Tga(small, 8, 8, {"", 32, 2, false, false}),
         "! small.tga is 8x8 pixels, the texture 16x8; nothing written."},
        {"cut.tga", Bytes(tga.begin(), tga.end() - 5), "! cut.tga ends inside its pixels; nothing written."},
        {"header.tga", Bytes(tga.begin(), tga.begin() + 10),
         "! header.tga ends inside its 18-byte header; nothing written."},
        {"type.tga", wrongType, "! type.tga is of TGA image type 32, which is not read here; nothing written."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_FALSE(ReplaceWith(0, c.file, c.bytes));
        ASSERT_FALSE(log().empty());
        EXPECT_EQ(log().back(), c.line);
        EXPECT_FALSE(std::filesystem::exists(Rebuilt()));
    }
    // A PNG cut short, or bytes that are none, tell libspng's reason.
    for (const Bytes &bad :
         {Bytes(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2)), Bytes(100, 0x41)}) {
        EXPECT_FALSE(ReplaceWith(0, "bad.png", bad));
        ASSERT_FALSE(log().empty());
        EXPECT_TRUE(log().back().starts_with("! bad.png is not a PNG file that can be read (")) << log().back();
        EXPECT_FALSE(std::filesystem::exists(Rebuilt()));
    }
    // A texture too large to decode a picture of is refused before the picture is read.
    TextureSpec tooLarge = spec;
    tooLarge.width = tooLarge.height = 20000;
    tooLarge.mipcount = 1;
    LoadTextures({TextureRecord("Rock", spec), TextureRecord("Huge", tooLarge, 0x301)});
    EXPECT_FALSE(ReplaceWith(1, "small.png", irvane::EncodePng(small.data(), 8, 8)));
    EXPECT_EQ(log().back(),
              "! The texture Huge is 20000x20000 pixels, more than the 512 MiB of pixels a replacement decodes; "
              "nothing written.");
    EXPECT_FALSE(std::filesystem::exists(Rebuilt()));

    // A DDS file keeps its way in whatever its name.
    EXPECT_FALSE(ReplaceWith(0, "odd.txt", Bytes(8, 0x41)));
    EXPECT_EQ(log().back(), "Not a DDS source file.");
    EXPECT_TRUE(
        ReplaceWith(0, "looks.png", fixtures::DdsFileBytes({.width = 16, .height = 8, .pixels = Bytes(64, 1)})));
    EXPECT_EQ(VorlenLastError(), std::string());
}
