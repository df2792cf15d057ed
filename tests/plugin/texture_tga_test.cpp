// DXT palettes and alphas, block placement and row order, and the TGA files written from texture
// records.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "io/file_stream.h"
#include "texture/dxt.h"
#include "texture/texture.h"
#include "texture/tga.h"
#include "texture_session.h"

using fixtures::Bytes;
using fixtures::TextureRecord;
using fixtures::TextureSpec;
using texture_tests::Dxt1Block;
using texture_tests::kEntryByColumn;

namespace {

using Lines = std::vector<std::string>;
using Pixel = std::array<int, 4>; // blue, green, red, alpha

// `pixel` counts pixels, not bytes, so pixel 12 starts at byte 48. Nothing checks the index
// against the buffer's size. The bytes widen to int, which lets the expected values be written as
// plain numbers.
Pixel At(const Bytes &buffer, size_t pixel) {
    return {buffer[4 * pixel], buffer[4 * pixel + 1], buffer[4 * pixel + 2], buffer[4 * pixel + 3]};
}

// A 4 by 4 texture decoded by `format`; returns the pixels of the image's first row.
std::vector<Pixel> FirstRow(irvane::DxtFormat format, const Bytes &block) {
    // 64 bytes are 4 by 4 pixels of 4 bytes. The 0xCD fill makes a byte the decoder did not write
    // show up as 205 instead of passing for a zero.
    Bytes buffer(64, 0xCD);
    switch (format) {
    case irvane::DxtFormat::Dxt1: irvane::DecodeDxt1(block, buffer, 4, 4, 4); break;
    case irvane::DxtFormat::Dxt3: irvane::DecodeDxt3(block, buffer, 4, 4, 4); break;
    case irvane::DxtFormat::Dxt5: irvane::DecodeDxt5(block, buffer, 4, 4, 4); break;
    }
    std::vector<Pixel> row;
    for (size_t i = 0; i < 4; ++i)
        row.push_back(At(buffer, 12 + i)); // image row 0 is the buffer's last row
    return row;
}

// DXT5 alpha block whose pixel n takes alpha index n mod 8.
Bytes Dxt5Alpha(uint8_t a0, uint8_t a1) {
    // Sixteen indices of 3 bits fill 48 bits, pixel 0 in the lowest. Indices 0 to 7 pack to
    // 0xFAC688, so the six bytes after the two end values are 88 C6 FA 88 C6 FA.
    uint64_t indices = 0;
    // The widening to 64 bits has to come before the shift: pixel 15 moves by 45 bits, more than
    // an int holds.
    for (int n = 0; n < 16; ++n)
        indices |= uint64_t(n % 8) << (3 * n);
    Bytes out{a0, a1};
    for (int i = 0; i < 6; ++i)
        out.push_back(static_cast<uint8_t>(indices >> (8 * i)));
    return out;
}

// DXT3 and DXT5 store the 8 alpha bytes ahead of the 8 colour bytes, so callers pass the alpha
// half as `a`. Neither argument is changed.
Bytes Concat(const Bytes &a, const Bytes &b) {
    Bytes out = a;
    fixtures::Append(out, b);
    return out;
}

class TextureTga : public texture_tests::TextureSession {
protected:
    // `index` is the position of the record in the list last given to LoadTextures, counted from
    // 0. The result is false when the texture was refused, but a file that cannot be created comes
    // out as an exception instead.
    bool Convert(int32_t index) {
        bool result = texture_tests::ConvertToTga(index);
        return result;
    }
};

// Fields not set here keep the defaults of TextureSpec. Tests that need a record whose declared
// size differs from its bytes, or one without a trailer, set `pixelbytes` and `withTrailer` on the
// result.
TextureSpec Texture(uint32_t width, uint32_t height, uint32_t formatcode, Bytes pixels) {
    TextureSpec spec;
    spec.width = width;
    spec.height = height;
    spec.formatcode = formatcode;
    spec.pixels = std::move(pixels);
    return spec;
}

} // namespace

// Five-bit channels are shifted up by 3 and the six-bit green by 2, so full white gives 31 * 8 =
// 248 and 63 * 4 = 252, not 255. 0x0821 has the lowest bit of each channel set and gives 8, 4, 8.
TEST(Dxt, ColourExpansionLeavesTheLowBitsZero) {
    const std::pair<uint16_t, std::array<int, 3>> cases[] = {
        {0xFFFF, {248, 252, 248}}, {0x07E0, {0, 252, 0}}, {0x0821, {8, 4, 8}}, {0, {0, 0, 0}}};
    for (const auto &[colour, bgr] : cases) {
        irvane::Bgr got = irvane::Rgb565ToBgr(colour);
        // The parentheses around the array keep the commas inside its braces from splitting the
        // macro's arguments.
        EXPECT_EQ((std::array<int, 3>{got.blue, got.green, got.red}), bgr) << colour;
    }
}

// The index pattern gives column n palette entry n, so the first row of the decoded picture lists
// the whole palette in order.
TEST(Dxt, Palettes) {
    using irvane::DxtFormat;
    // Each nibble is 15, which DXT3 widens to 255, so the alpha in the expected entries stays out
    // of the way of the colour rule.
    const Bytes opaqueAlpha(8, 0xFF);
    struct Case {
        DxtFormat format;
        Bytes block;
        std::vector<Pixel> entries;
    };
    // Mixed colours are rounded to nearest: a third of 248 is 82.67 and gives 83, two thirds are
    // 165.33 and give 165. With the first colour not above the second, DXT1 makes entry 2 the
    // average, 124, and entry 3 keeps the one-third mix with alpha 0.
    const Case cases[] = {
        // Four-colour rule: pure red and pure blue.
        {DxtFormat::Dxt1,
         Dxt1Block(0xF800, 0x001F, kEntryByColumn),
         {{0, 0, 248, 255}, {248, 0, 0, 255}, {83, 0, 165, 255}, {165, 0, 83, 255}}},
        // Equal colours: three-colour rule, the last entry transparent but not black.
        {DxtFormat::Dxt1,
         Dxt1Block(0xFFFF, 0xFFFF, kEntryByColumn),
         {{248, 252, 248, 255}, {248, 252, 248, 255}, {248, 252, 248, 255}, {248, 252, 248, 0}}},
        {DxtFormat::Dxt1,
         Dxt1Block(0x001F, 0xF800, kEntryByColumn),
         {{248, 0, 0, 255}, {0, 0, 248, 255}, {124, 0, 124, 255}, {83, 0, 165, 0}}},
        // DXT3 and DXT5 never compare the colours.
        {DxtFormat::Dxt3,
         Concat(opaqueAlpha, Dxt1Block(0x001F, 0xF800, kEntryByColumn)),
         {{248, 0, 0, 255}, {0, 0, 248, 255}, {165, 0, 83, 255}, {83, 0, 165, 255}}},
        {DxtFormat::Dxt5,
         Concat(Bytes{255, 255, 0, 0, 0, 0, 0, 0}, Dxt1Block(0xFFFF, 0xFFFF, kEntryByColumn)),
         {{248, 252, 248, 255}, {248, 252, 248, 255}, {248, 252, 248, 255}, {248, 252, 248, 255}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FirstRow(c.format, c.block), c.entries);
}

// A 4-bit alpha widens by a factor of 17, so 15 becomes 255 and 8 becomes 136. Row 2 stores
// 0x82F0, read from the lowest nibble as 0, 15, 2, 8, and must give 0, 255, 34, 136. The row
// number in the third nibble would expose rows decoded in the wrong order.
TEST(Dxt, Dxt3AlphaRepeatsTheNibble) {
    Bytes alpha;
    for (int row = 0; row < 4; ++row)
        fixtures::PutU16(alpha, static_cast<uint16_t>(0x8000 | (row << 8) | 0xF0)); // nibbles 0, 15, row, 8
    const Bytes block = Concat(alpha, Dxt1Block(0, 0, 0));
    Bytes buffer(64);
    irvane::DecodeDxt3(block, buffer, 4, 4, 4);
    for (size_t row = 0; row < 4; ++row) {
        // The decoder stores the picture bottom row first, so image row 0 starts at pixel 12 and
        // row 3 at pixel 0.
        const size_t base = (3 - row) * 4;
        EXPECT_EQ(At(buffer, base)[3], 0);
        EXPECT_EQ(At(buffer, base + 1)[3], 255);
        EXPECT_EQ(At(buffer, base + 2)[3], static_cast<int>(row * 17));
        EXPECT_EQ(At(buffer, base + 3)[3], 136);
    }
}

// With the first end above the second, six values lie between them; otherwise four do, and indices
// 6 and 7 mean 0 and 255. Equal ends take the second rule. Unlike the colours, alphas are cut off,
// not rounded: (6 * 255 + 0) / 7 is 218.57 and gives 218.
TEST(Dxt, Dxt5AlphaTables) {
    const std::pair<std::array<uint8_t, 2>, std::array<int, 8>> cases[] = {
        {{255, 0}, {255, 0, 218, 182, 145, 109, 72, 36}},
        {{0, 255}, {0, 255, 51, 102, 153, 204, 0, 255}},
        {{100, 100}, {100, 100, 100, 100, 100, 100, 0, 255}},
    };
    for (const auto &[ends, alphas] : cases) {
        Bytes buffer(64);
        irvane::DecodeDxt5(Concat(Dxt5Alpha(ends[0], ends[1]), Dxt1Block(0, 0, 0)), buffer, 4, 4, 4);
        for (size_t n = 0; n < 16; ++n) {
            const size_t row = n / 4, column = n % 4;
            // The cast to int prints the end value as a number; a uint8_t would go to the stream
            // as a character.
            EXPECT_EQ(At(buffer, (3 - row) * 4 + column)[3], alphas[n % 8]) << int(ends[0]) << " pixel " << n;
        }
    }
}

TEST(Dxt, EdgeBlocksAndRowOrder) {
    // A 6 by 6 texture: 2 by 2 blocks, one colour each, and only 36 pixels written.
    const uint16_t colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    // All indices are 0, so each block is filled with its first colour. Blocks follow one another
    // left to right, then top to bottom.
    Bytes blocks;
    for (uint16_t c : colours)
        fixtures::Append(blocks, Dxt1Block(c, 0, 0));
    // The 8 bytes after the 144 of the picture are a guard. Blocks at the right and bottom edge
    // cover pixels outside the 6 by 6 picture, and these must be dropped, not written.
    Bytes buffer(6 * 6 * 4 + 8, 0xCD);
    irvane::DecodeDxt1(blocks, std::span(buffer).first(144), 6, 6, 4);
    for (size_t y = 0; y < 6; ++y)
        for (size_t x = 0; x < 6; ++x) {
            // This picks the block that covers the pixel: at x = 5, y = 1 it is 0 * 2 + 1, the
            // second colour, and at x = 0, y = 5 it is 1 * 2 + 0, the third.
            irvane::Bgr c = irvane::Rgb565ToBgr(colours[(y / 4) * 2 + x / 4]);
            EXPECT_EQ(At(buffer, (5 - y) * 6 + x), (Pixel{c.blue, c.green, c.red, 255})) << x << "," << y;
        }
    EXPECT_EQ(Bytes(buffer.begin() + 144, buffer.end()), Bytes(8, 0xCD));

    // 24-bit pixels, and a buffer too small for the picture, which is left alone.
    Bytes rgb(6 * 6 * 3);
    irvane::DecodeDxt1(blocks, rgb, 6, 6, 3);
    EXPECT_EQ((std::array<int, 3>{rgb[0], rgb[1], rgb[2]}), (std::array<int, 3>{248, 0, 0})); // row 5: 0x001F
    // One byte short of the 144 needed. The decoder must refuse the whole picture, not fill the
    // part that fits.
    Bytes small(6 * 6 * 4 - 1, 0xCD);
    irvane::DecodeDxt1(blocks, small, 6, 6, 4);
    // The 32 bytes hold only two DXT3 blocks, so a decoded picture would have zeros at its lower
    // left. That rgb[0] is still 248 afterwards shows that this call left the pixel from the DXT1
    // decoding in place.
    irvane::DecodeDxt3(blocks, rgb, 6, 6, 3);
    EXPECT_EQ(small, Bytes(small.size(), 0xCD));
    EXPECT_EQ(rgb[0], 248);
}

// A block of zero bytes has two equal black colours and index 0 throughout, which DXT1 decodes as
// opaque black. The buffer's old 0xCD bytes must not survive where input is missing.
TEST(Dxt, MissingBlocksDecodeAsZeroBytes) {
    const Bytes one = Dxt1Block(0xFFFF, 0xFFFF, 0); // first of the four blocks of an 8 by 8 texture
    Bytes buffer(8 * 8 * 4, 0xCD);
    irvane::DecodeDxt1(one, buffer, 8, 8, 4);
    EXPECT_EQ(At(buffer, 7 * 8), (Pixel{248, 252, 248, 255})); // image row 0, column 0
    EXPECT_EQ(At(buffer, 7 * 8 + 4), (Pixel{0, 0, 0, 255}));
    // The start of the buffer is image row 7, which belongs to the third block.
    EXPECT_EQ(At(buffer, 0), (Pixel{0, 0, 0, 255}));
}

TEST_F(TextureTga, WriteTgaReversesTheRowsInPlace) {
    // A 4 by 4 texture's first pixel lands in buffer row 3 and then in the file's first row.
    Bytes buffer(64);
    // Only the lowest two index bits are 0, so the first pixel alone takes the red entry and the
    // other fifteen take entry 3. That makes its position easy to follow.
    irvane::DecodeDxt1(Dxt1Block(0xF800, 0x001F, 0xFFFFFFFC), buffer, 4, 4, 4);
    EXPECT_EQ(At(buffer, 12), (Pixel{0, 0, 248, 255}));
    const std::string file = (work / "out.tga").string();
    irvane::OutputFolder outputs(irvane::SessionRun());
    EXPECT_EQ(irvane::WriteTga(outputs, file, buffer, 4, 4, 32), 18u + 64);
    // WriteTga has swapped the rows in the caller's own buffer: the red pixel moved from index 12
    // to index 0. Code that uses the buffer after the call sees it in file order.
    EXPECT_EQ(At(buffer, 0), (Pixel{0, 0, 248, 255}));
    const Bytes tga = Out("out.tga");
    EXPECT_EQ(Bytes(tga.begin(), tga.begin() + 18), (Bytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 4, 0, 32, 8}));
    EXPECT_EQ(Bytes(tga.begin() + 18, tga.end()), buffer);

    // Three by two pixels of 3 bytes are 18 bytes, the exact size the call needs.
    Bytes rgb(2 * 3 * 3, 9);
    VorlenBeginRun(nullptr, nullptr); // the same name again, in a run of its own
    EXPECT_EQ(irvane::WriteTga(outputs, file, rgb, 3, 2, 24), 18u + 18);
    EXPECT_EQ(Out("out.tga")[16], 24);
    EXPECT_EQ(Out("out.tga")[17], 0);
    // A width of 4 would need 24 bytes, but the buffer has 18, so the size check throws.
    EXPECT_THROW(irvane::WriteTga(outputs, file, rgb, 4, 2, 24), std::invalid_argument);
}

// Decoding turns the rows over once and writing turns them over again, so the file's pixel y * 6 +
// x is image pixel x, y with no flip. Format code 2 takes the DXT1 path here, as code 1 does in
// other tests.
TEST_F(TextureTga, DxtTexturesBecome32BitFilesInImageRowOrder) {
    const uint16_t colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    Bytes blocks;
    for (uint16_t c : colours)
        fixtures::Append(blocks, Dxt1Block(c, 0, 0));
    LoadTextures({TextureRecord("Tex_Rock", Texture(6, 6, 2, blocks))});
    ASSERT_TRUE(Convert(0));
    EXPECT_EQ(log(), (Lines{"+ Extracting Tex_Rock.tga"}));
    const Bytes tga = Out("Tex_Rock.tga");
    ASSERT_EQ(tga.size(), 18u + 4 * 36);
    EXPECT_EQ(Bytes(tga.begin(), tga.begin() + 18), (Bytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 0, 6, 0, 32, 8}));
    const Bytes pixels(tga.begin() + 18, tga.end());
    for (size_t y = 0; y < 6; ++y)
        for (size_t x = 0; x < 6; ++x) {
            irvane::Bgr c = irvane::Rgb565ToBgr(colours[(y / 4) * 2 + x / 4]);
            EXPECT_EQ(At(pixels, y * 6 + x), (Pixel{c.blue, c.green, c.red, 255})) << x << "," << y;
        }
    EXPECT_EQ(irvane::TgaFileName(irvane::CurrentDatafile, 0), "Tex_Rock.tga");
    // An index past the last texture gives an empty name, not an error.
    EXPECT_EQ(irvane::TgaFileName(irvane::CurrentDatafile, 1), "");
}

TEST_F(TextureTga, FormatCodesChooseTheDecoder) {
    // The same 16 bytes serve codes 4, 5 and 6, so a difference between the files comes from the
    // decoder alone. Read as DXT3, the first nibble of 0x10 is alpha 0; read as DXT5, 0x10 and
    // 0x32 are the ends 16 and 50, and the low three bits of 0x54 are index 4.
    const Bytes alphaBlock =
        Concat(Bytes{0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}, Dxt1Block(0x001F, 0xF800, 0));
    LoadTextures({TextureRecord("A", Texture(4, 4, 1, Dxt1Block(0x001F, 0xF800, 0xFFFFFFFF))),
                  TextureRecord("B", Texture(4, 4, 4, alphaBlock)), TextureRecord("C", Texture(4, 4, 5, alphaBlock)),
                  TextureRecord("D", Texture(4, 4, 6, alphaBlock))});
    for (int32_t i = 0; i < 4; ++i)
        ASSERT_TRUE(Convert(i));
    EXPECT_EQ(log(), (Lines{"+ Extracting A.tga", "+ Extracting B.tga", "+ Extracting C.tga", "+ Extracting D.tga",
                            "! Unknown filetype 6, assuming DXT5."}));
    auto first = [&](const std::string &name) {
        const Bytes tga = Out(name);
        return At(Bytes(tga.begin() + 18, tga.end()), 0);
    };
    // Each index is 3 and the first colour is the smaller, so this is the transparent entry of the
    // three-colour rule with its mixed colour kept.
    EXPECT_EQ(first("A.tga"), (Pixel{83, 0, 165, 0}));
    EXPECT_EQ(first("B.tga"), (Pixel{248, 0, 0, 0}));
    EXPECT_EQ(first("C.tga"), (Pixel{248, 0, 0, 36})); // alpha index 4 of 16 and 50: (2 * 16 + 3 * 50) / 5
    EXPECT_EQ(Out("D.tga"), Out("C.tga"));
}

TEST_F(TextureTga, GreyTexturesGetThePalette) {
    LoadTextures({TextureRecord("Grey", Texture(2, 2, 7, Bytes{10, 20, 30, 40}))});
    ASSERT_TRUE(Convert(0));
    const Bytes tga = Out("Grey.tga");
    // The header is followed by 256 palette entries of 3 bytes, then one byte per pixel, so the
    // pixels start at 18 + 768 = 786.
    ASSERT_EQ(tga.size(), 18u + 768 + 4);
    EXPECT_EQ(Bytes(tga.begin(), tga.begin() + 18), (Bytes{0, 1, 1, 0, 0, 0, 1, 0x18, 0, 0, 0, 0, 2, 0, 2, 0, 8, 0}));
    for (size_t i = 0; i < 256; ++i)
        ASSERT_EQ(Bytes(tga.begin() + 18 + 3 * i, tga.begin() + 21 + 3 * i), Bytes(3, static_cast<uint8_t>(i))) << i;
    // First stored row first, as the DXT rows are: every map of a model lies the same way.
    EXPECT_EQ(Bytes(tga.begin() + 786, tga.end()), (Bytes{10, 20, 30, 40}));
}

TEST_F(TextureTga, ShortPixelDataStillGivesTheWholePicture) {
    // One block of four, then another record whose bytes must not be taken as pixels.
    TextureSpec dxt = Texture(8, 8, 1, Dxt1Block(0xFFFF, 0xFFFF, 0));
    // The record claims the full 32 bytes, four blocks of 8, but carries 8. With no trailer the
    // next record follows at once, and reading on by the claimed size would bring its bytes into
    // the picture.
    dxt.pixelbytes = 32;
    dxt.withTrailer = false;
    TextureSpec grey = Texture(3, 3, 7, Bytes{1, 2, 3, 4});
    grey.withTrailer = false;
    LoadTextures({TextureRecord("Cut", dxt), TextureRecord("Grey", grey),
                  fixtures::DataRecord{.typeId = 0xDA431C16, .name = "Next", .payload = Bytes(300, 0xEE)}});
    ASSERT_TRUE(Convert(0));
    ASSERT_TRUE(Convert(1));
    EXPECT_EQ(log(),
              (Lines{"+ Extracting Cut.tga",
                     "- The pixel data of Cut holds 8 of the 32 bytes of its top level; the rest is written blank.",
                     "+ Extracting Grey.tga",
                     "- The pixel data of Grey holds 4 of the 9 bytes of its top level; the rest is written blank."}));
    const Bytes tga = Out("Cut.tga");
    ASSERT_EQ(tga.size(), 18u + 8 * 8 * 4);
    const Bytes pixels(tga.begin() + 18, tga.end());
    // Only the upper left block was present. The other three come out as opaque black.
    for (size_t y = 0; y < 8; ++y)
        for (size_t x = 0; x < 8; ++x)
            EXPECT_EQ(At(pixels, y * 8 + x), (x < 4 && y < 4 ? Pixel{248, 252, 248, 255} : Pixel{0, 0, 0, 255}));
    Bytes expected{0, 1, 1, 0, 0, 0, 1, 0x18, 0, 0, 0, 0, 3, 0, 3, 0, 8, 0};
    for (int i = 0; i < 256; ++i)
        expected.insert(expected.end(), 3, static_cast<uint8_t>(i));
    // The four stored pixels come first and five zeros make up the 3 by 3 picture.
    fixtures::Append(expected, Bytes{1, 2, 3, 4, 0, 0, 0, 0, 0});
    EXPECT_EQ(Out("Grey.tga"), expected);
}

// Pixel data holding less than a sixteenth of the top level, with more than 1 MiB of it missing,
// gives no picture; anything more is written whole and blank where it is missing.
TEST_F(TextureTga, MostlyMissingPixelDataGivesNoPicture) {
    constexpr uint32_t kSide = 2048; // a grey top level of 4 MiB
    constexpr size_t kTop = size_t{kSide} * kSide;
    // `present` is the number of bytes really stored, while `pixelbytes` claims the whole 4 MiB.
    auto grey = [&](size_t present) {
        TextureSpec spec = Texture(kSide, kSide, 7, Bytes(present, 0x41));
        spec.pixelbytes = static_cast<uint32_t>(kTop);
        spec.withTrailer = false;
        return spec;
    };
    // A huge texture named by a mesh, with no pixel data at all.
    TextureSpec huge = Texture(65535, 65535, 1, {});
    TextureSpec small = Texture(256, 256, 1, {}); // all of it missing, but less than 1 MiB
    struct Case {
        TextureSpec texture;
        std::string line; // empty: the picture is written
    };
    // The limit is 4194304 / 16 = 262144 bytes: one less is refused, exactly that many is
    // accepted. The huge texture needs 16384 * 16384 blocks of 8 bytes, which is 2147483648. The
    // small one lacks 64 * 64 * 8 = 32768 bytes, too few to refuse it although none are there.
    const Case cases[] = {
        {huge, "! The pixel data of Tex holds 0 of the 2147483648 bytes of its top level; nothing written."},
        {grey(kTop / 16 - 1),
         "! The pixel data of Tex holds 262143 of the 4194304 bytes of its top level; nothing written."},
        {grey(kTop / 16), ""},
        {small, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        LoadTextures({TextureRecord("Tex", c.texture),
                      fixtures::DataRecord{.typeId = 0xDA431C16, .name = "Next", .payload = Bytes(64, 0xEE)}});
        const bool written = Convert(0);
        EXPECT_EQ(written, c.line.empty());
        ASSERT_EQ(log().size(), 2u);
        if (written) {
            // Searching backwards from position 0 can only match at the start, so this tests the
            // line's prefix.
            EXPECT_EQ(log()[1].rfind("- The pixel data of Tex holds ", 0), 0u) << log()[1];
            const uint64_t bytesPerPixel = c.texture.formatcode == 7 ? 1 : 4;
            const uint64_t palette = c.texture.formatcode == 7 ? 768 : 0;
            EXPECT_EQ(std::filesystem::file_size(work / "Tex.tga"),
                      18 + palette + bytesPerPixel * c.texture.width * c.texture.height);
        } else {
            EXPECT_EQ(log()[1], c.line);
            EXPECT_TRUE(testing_support::FilesIn(work).empty());
        }
        // The cases share one file name, so each has to start with an empty folder. Removing a
        // file that does not exist is no error, which covers the refused cases.
        std::filesystem::remove(work / "Tex.tga");
    }
}

TEST_F(TextureTga, RefusedTexturesWriteNoFile) {
    fixtures::DataRecord stub{.typeId = fixtures::kTextureTypeId, .name = "Stub", .payload = Bytes(74, 0)};
    LoadTextures({TextureRecord("Wide", Texture(65536, 4, 1, Bytes(8, 0))),
                  TextureRecord("Tall", Texture(4, 0x80000000, 7, Bytes(8, 0))), stub,
                  TextureRecord("Flat", Texture(0, 0, 1, {}))});
    EXPECT_FALSE(Convert(0));
    EXPECT_FALSE(Convert(1));
    EXPECT_FALSE(Convert(2));
    EXPECT_EQ(
        log(),
        (Lines{"+ Extracting Wide.tga", "! The texture Wide is 65536x4 pixels, more than a TGA file can hold.",
               "+ Extracting Tall.tga", "! The texture Tall is 4x2147483648 pixels, more than a TGA file can hold.",
               "+ Extracting Stub.tga", "! The texture Stub is too short to hold its header."}));
    EXPECT_TRUE(testing_support::FilesIn(work).empty());
    // A side of 0 has no picture: refused before any buffer is made of the other side.
    EXPECT_FALSE(Convert(3));
    EXPECT_EQ(log().back(), "! The texture Flat is 0x0 pixels: it has no picture.");
    EXPECT_TRUE(testing_support::FilesIn(work).empty());
    EXPECT_FALSE(texture_tests::ConvertToTga(4));
}

// Only the last part of a record's name is used for the file, so "../../Up" stays inside the
// output folder as Up.tga.
TEST_F(TextureTga, UnsafeNamesAndFilesThatCannotBeCreated) {
    LoadTextures({TextureRecord("../../Up", Texture(4, 4, 1, Bytes(8, 0))),
                  TextureRecord("Blocked", Texture(4, 4, 1, Bytes(8, 0)))});
    ASSERT_TRUE(Convert(0));
    EXPECT_EQ(irvane::TgaFileName(irvane::CurrentDatafile, 0), "Up.tga");
    EXPECT_TRUE(Exists("Up.tga"));
    // A folder that already has the file's name keeps the file from being created. The failure
    // reaches the caller as IoError, not as a false result.
    std::filesystem::create_directory(work / "Blocked.tga");
    EXPECT_THROW(texture_tests::ConvertToTga(1), irvane::IoError);
}
