// Texture records to DDS files: the header, the pixel format table, damaged records; and new
// texture records built from DDS files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "io/file_stream.h"
#include "texture/texture.h"
#include "texture_session.h"

using fixtures::Bytes;
using fixtures::DdsFileBytes;
using fixtures::DdsSpec;
using fixtures::RecordBytes;
using fixtures::TextureRecord;
using fixtures::TextureSpec;
using irvane::LoadU32;
using texture_tests::Values;

namespace {

using Lines = std::vector<std::string>;

// Each byte is 7 more than the one before, modulo 256. Since 7 shares no factor with 256, the
// pattern repeats only after 256 bytes, so pixels that are shifted, swapped or cut show up in a
// comparison. Another value of from gives a run that differs at every position.
Bytes Counting(size_t n, uint8_t from = 0) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(from + i * 7);
    return out;
}

// The pixel count is passed on its own and never derived from the dimensions, so a test can build
// a texture whose data is shorter or longer than its mip chain. The fields not set here keep the
// defaults of TextureSpec.
TextureSpec Texture(uint32_t width, uint32_t height, uint32_t formatcode, uint32_t mips, size_t pixels,
                    uint32_t kindcode = 0) {
    TextureSpec spec;
    spec.width = width;
    spec.height = height;
    spec.formatcode = formatcode;
    spec.mipcount = mips;
    spec.kindcode = kindcode;
    spec.pixels = Counting(pixels);
    return spec;
}

// Only names the suite; loading, extracting, replacing, the log and the folders are those of
// TextureSession.
class TextureDds : public texture_tests::TextureSession {};

} // namespace

TEST_F(TextureDds, ExtractionWritesTheHeaderAndThePixelsUnchanged) {
    const TextureSpec spec = Texture(256, 128, 1, 9, 21880);
    LoadTextures({TextureRecord("Rock", spec), fixtures::DataRecord{.typeId = 0xDA431C16, .name = "After"}});
    ASSERT_TRUE(Extract(0));
    EXPECT_EQ(log(), (Lines{"+ Extracting Rock.dds"}));

    // The expected file is put together field by field instead of with DdsFileBytes, so that a
    // mistake in that helper cannot hide one in the header the plug-in writes.
    Bytes expected{'D', 'D', 'S', ' '};
    // Height comes before width in a DDS header, hence 128 and then 256. The flags 0x00081007
    // announce a linear size, which is the record's whole pixel byte count, 21880. The last value
    // is the mip count, at file offset 28.
    fixtures::Append(expected, Values({124, 0x00081007, 128, 256, 21880, 0, 9}));
    // The fields so far end at offset 32; the reserved words up to the pixel format block at 76
    // must be zero.
    expected.resize(76, 0);
    fixtures::Append(expected, Values({32, 4}));
    fixtures::Append(expected, Bytes{'D', 'X', 'T', '1'});
    fixtures::Append(expected, Values({16, 0, 0, 0, 0, 0x1000, 0}));
    // These twelve bytes fill the last three words of the header, offsets 116 to 127, so the
    // pixels start at 128.
    fixtures::Append(expected, Bytes{'D', 'D', 'S', 'X', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    fixtures::Append(expected, spec.pixels);
    EXPECT_EQ(Out("Rock.dds"), expected);
}

// Every cell of the format table that behaves differently, with its log line.
TEST_F(TextureDds, PixelFormatFollowsFormatAndKindCodes) {
    struct Case {
        uint32_t formatcode, kindcode;
        std::string format; // four-character code, or "grey"
        std::string line;
    };
    // For kind codes 0 to 2, formats 1 to 3 give DXT1, 4 gives DXT3, 5 gives DXT5 and others fall
    // back to DXT1 with a log line. Kind 3 differs in making 7 grey and in falling back to DXT3.
    // Kind 4 gives DXT5 without a log line for every format here but 2, which is DXT1. Higher
    // kinds give DXT5 and log the kind code. Both codes are logged as unsigned, so 0xFFFFFFFF
    // reads 4294967295.
    const Case cases[] = {
        {1, 0, "DXT1", ""},
        {2, 1, "DXT1", ""},
        {3, 2, "DXT1", ""},
        {4, 0, "DXT3", ""},
        {5, 2, "DXT5", ""},
        {7, 0, "DXT1", "Unknown filetype2 7, assuming DXT1."},
        {0, 1, "DXT1", "Unknown filetype2 0, assuming DXT1."},
        {0xFFFFFFFF, 2, "DXT1", "Unknown filetype2 4294967295, assuming DXT1."},
        {3, 3, "DXT1", ""},
        {4, 3, "DXT3", ""},
        {5, 3, "DXT5", ""},
        {7, 3, "grey", ""},
        {0, 3, "DXT3", "Unknown filetype2 0, assuming DXT3."},
        {6, 3, "DXT3", "Unknown filetype2 6, assuming DXT3."},
        {1, 4, "DXT5", ""},
        {2, 4, "DXT1", ""},
        {3, 4, "DXT5", ""},
        {4, 4, "DXT5", ""},
        {5, 4, "DXT5", ""},
        {7, 4, "DXT5", ""},
        {0, 4, "DXT5", ""},
        {2, 5, "DXT5", "Unknown filetype1 5, assuming DXT5."},
        {7, 9, "DXT5", "Unknown filetype1 9, assuming DXT5."},
        {1, 0xFFFFFFFF, "DXT5", "Unknown filetype1 4294967295, assuming DXT5."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.formatcode) + "/" + std::to_string(c.kindcode));
        // The same 48 bytes do for every row, because extraction copies the stored bytes without
        // checking them against the format, the dimensions or the mip count.
        LoadTextures({TextureRecord("Rock", Texture(8, 8, c.formatcode, 4, 48, c.kindcode))});
        ASSERT_TRUE(Extract(0));
        Lines expectedLog{"+ Extracting Rock.dds"};
        if (!c.line.empty()) expectedLog.push_back(c.line);
        EXPECT_EQ(log(), expectedLog);
        const Bytes dds = Out("Rock.dds");
        ASSERT_EQ(dds.size(), 128u + 48);
        EXPECT_EQ(LoadU32(&dds[28]), 4u);
        // From the pixel format flags at offset 80 to the end of the header: 48 bytes, the part
        // that depends on the format.
        const Bytes tail(dds.begin() + 80, dds.begin() + 128);
        Bytes expected;
        if (c.format == "grey") {
            // Grey is described by a luminance flag, 8 bits a pixel and the mask 0xFF instead of a
            // four-character code. Its last three words stay zero, without the DDSX mark that the
            // compressed formats carry.
            expected = Values({0x20000, 0, 8, 0xFF, 0, 0, 0, 0x1000, 0, 0, 0, 0});
        } else {
            expected = Values({4});
            fixtures::Append(expected, Bytes(c.format.begin(), c.format.end()));
            // The bit count field is filled in for compressed formats too: 16 for DXT1, 32 for
            // DXT3 and DXT5. A reader goes by the four-character code, but the test pins these
            // values as part of the exact output.
            fixtures::Append(expected, Values({c.format == "DXT1" ? 16u : 32u, 0, 0, 0, 0, 0x1000, 0}));
            fixtures::Append(expected, Bytes{'D', 'D', 'S', 'X'});
            fixtures::Append(expected, Values({0xFFFFFFFF, 0xFFFFFFFF}));
        }
        EXPECT_EQ(tail, expected);
    }
}

TEST_F(TextureDds, ShortAndEmptyPixelDataAndDamagedRecords) {
    TextureSpec empty = Texture(4, 4, 1, 1, 0);
    // pixelbytes larger than the record: only the record's own bytes are copied, and the header
    // says how many.
    TextureSpec overlong = Texture(16, 16, 1, 1, 40);
    overlong.pixelbytes = 1000;
    // With a trailer, the record would hold more bytes after the 40 pixels, and a copy that runs
    // to the end of the record would take them as pixel data. Without it the record ends exactly
    // where the pixels do.
    overlong.withTrailer = false;
    // The header of a texture record takes 75 bytes, so a payload of 74 is the longest that must
    // still be refused.
    fixtures::DataRecord tooShort{.typeId = fixtures::kTextureTypeId, .name = "Stub", .id = 1, .payload = Bytes(74, 1)};
    // The 2000 bytes of 0xEE at the end keep the file long enough for a read of the full 1000
    // bytes of Long. Such a read would succeed and bring in foreign bytes, so the limit has to
    // come from the record and not from the end of the file.
    LoadTextures({TextureRecord("Empty", empty), TextureRecord("Long", overlong), tooShort,
                  fixtures::DataRecord{.typeId = 0xDA431C16, .name = "Next", .payload = Bytes(2000, 0xEE)}});

    ASSERT_TRUE(Extract(0));
    Bytes dds = Out("Empty.dds");
    ASSERT_EQ(dds.size(), 128u);
    // Offset 20 is the linear size. It states the bytes really written, here none, and the file
    // still has its complete 128-byte header.
    EXPECT_EQ(LoadU32(&dds[20]), 0u);

    log().clear();
    ASSERT_TRUE(Extract(1));
    EXPECT_EQ(log(), (Lines{"+ Extracting Long.dds",
                            "- The pixel data of Long runs past the end of its record: 40 of 1000 bytes written."}));
    dds = Out("Long.dds");
    EXPECT_EQ(LoadU32(&dds[20]), 40u);
    EXPECT_EQ(Bytes(dds.begin() + 128, dds.end()), overlong.pixels);

    log().clear();
    EXPECT_FALSE(Extract(2));
    EXPECT_EQ(log(), (Lines{"+ Extracting Stub.dds", "! The texture Stub is too short to hold its header."}));
    // The line about extracting is logged before the header is checked, so it does not prove that
    // a file was made.
    EXPECT_FALSE(Exists("Stub.dds"));
}

// The datafile loses the end of the texture's pixel data after it was listed: no DDS file, not
// even a temporary one, stays behind.
TEST_F(TextureDds, DatafileCutAfterListingWritesNoDds) {
    const TextureSpec spec = Texture(16, 16, 1, 5, 184);
    LoadTextures({TextureRecord("Rock", spec)});
    // Where the texture's pixels start: after the head record come 21 fixed bytes and the 4 of the
    // name Rock, then the 75-byte texture header. A different name length moves this offset.
    const size_t pixelsAt = RecordBytes(fixtures::HeadRecord()).size() + 4 + 21 + 75;
    // The cut comes after loading, so the list of items still gives the old sizes and only the
    // read itself can notice. 100 of the 184 pixel bytes remain. This differs from a pixel count
    // that overruns its record, where the available part is written.
    std::filesystem::resize_file(path, pixelsAt + 100);
    EXPECT_FALSE(Extract(0));
    ASSERT_GE(log().size(), 2u);
    EXPECT_EQ(log()[0], "+ Extracting Rock.dds");
    EXPECT_EQ(log()[1], "! The datafile ends inside the pixel data of Rock: 100 of 184 bytes read; nothing written.");
    EXPECT_TRUE(testing_support::FilesIn(work).empty());
}

TEST_F(TextureDds, OutputNamesStayInTheWorkFolder) {
    // Pairs of record name and expected file. Both kinds of slash and a drive prefix are cut off,
    // leaving the last component. The name .. leaves nothing usable, so a substitute name is made
    // up. The loop below relies on that case being at index 3.
    const std::pair<std::string, std::string> names[] = {{"../Escape", "Escape.dds"},
                                                         {"sub/dir\\Deep", "Deep.dds"},
                                                         {"C:Drive", "Drive.dds"},
                                                         {"..", "Rock_00000003.dds"}};
    std::vector<fixtures::DataRecord> records;
    for (const auto &[name, file] : names)
        records.push_back(TextureRecord(name, Texture(4, 4, 1, 1, 8)));
    LoadTextures(records);
    for (int32_t i = 0; i < 4; ++i) {
        log().clear();
        ASSERT_TRUE(Extract(i));
        const std::string &file = names[static_cast<size_t>(i)].second;
        // A name that is no file name at all is said; one with folders gives its last component.
        Lines expected{"+ Extracting " + file};
        if (i == 3)
            expected.insert(expected.begin(),
                            "- .. is written as Rock_00000003: not a name that every system can hold as a file.");
        EXPECT_EQ(log(), expected);
        EXPECT_TRUE(Exists(file)) << file;
    }
    // Four names must give four separate files in the work folder; the next check then shows that
    // nothing was put beside the datafile.
    EXPECT_EQ(testing_support::FilesIn(work).size(), 4u);
    EXPECT_EQ(testing_support::FilesIn(dir.Path()), (std::vector<std::string>{"Rock.data"}));
}

TEST_F(TextureDds, FolderUnderTheOutputNameFailsOnlyThatItem) {
    LoadTextures({TextureRecord("Rock", Texture(4, 4, 1, 1, 8))});
    std::filesystem::create_directory(work / "Rock.dds");
    log().clear();
    // An item that cannot be written is reported by a log line only: the call returns 0 and the
    // error text stays empty, so that a caller going through many items can carry on.
    EXPECT_EQ(VorlenDataExtract(0, 0), 0);
    EXPECT_STREQ(VorlenLastError(), "");
    EXPECT_EQ(log().back(), "! Not writing \"Rock.dds\": a folder has that name.");
}

TEST_F(TextureDds, ReplacementOverwritesDimensionsMipsSizeAndTrailer) {
    // The old pixel data is the full DXT1 chain of 512x512: 131072 + 32768 + 8192 + 2048 + 512 +
    // 128 + 32 + 8 + 8 + 8 = 174776 bytes. The new data is far shorter, so the record after it has
    // to move.
    const TextureSpec old = Texture(512, 512, 1, 10, 174776, 2);
    const fixtures::DataRecord before{.typeId = 0xDA431C16, .name = "Before", .id = 5, .payload = Bytes(9, 3)};
    const fixtures::DataRecord after{.typeId = 0xDA431C16, .name = "After", .id = 6, .payload = Bytes(7, 4)};
    LoadTextures({before, TextureRecord("Tex_Rock", old, 0x1234), after});

    // 1024 + 256 + 64 + 16 + 8 + 8 + 8 = 1384 bytes. Levels smaller than 4x4 still take one whole
    // block of 8. Starting at 9 makes the new bytes differ from the old ones.
    const Bytes pixels = Counting(1384, 9); // seven levels, 64x32 down to 1x1
    ASSERT_TRUE(Replace(1, DdsFileBytes(DdsSpec{.width = 64, .height = 32, .mipcount = 7, .pixels = pixels})));
    EXPECT_EQ(log(), (Lines{"Old texture: 512x512 (10 mips) DXT1", "New texture: 64x32 (7 mips) DXT1",
                            "Exporting new file...", "Done."}));
    // Starting from a copy of the old texture states the rule: format code, kind code and whatever
    // else the header holds must survive, and only dimensions, mip count and pixels with their
    // size may change.
    TextureSpec now = old;
    now.width = 64;
    now.height = 32;
    now.mipcount = 7;
    now.pixels = pixels;
    const Bytes record = RecordBytes(TextureRecord("Tex_Rock", now, 0x1234));
    Bytes expected = RecordBytes(fixtures::HeadRecord());
    for (const Bytes &part : {RecordBytes(before), record, RecordBytes(after)})
        fixtures::Append(expected, part);
    EXPECT_EQ(testing_support::ReadFile(Rebuilt()), expected);
    // The size field at offset 4 of a record counts 8 bytes, the 75-byte texture header, the
    // pixels and the 60-byte trailer, 1527 here. It must follow the new pixel count, or a reader
    // would look for the next record in the wrong place.
    EXPECT_EQ(LoadU32(&record[4]), 8u + 75 + 1384 + 60);
    // The result goes to a separate file; the datafile that was loaded stays untouched.
    EXPECT_EQ(testing_support::ReadFile(path), original);
}

// The plug-in's own DDS files state no mip map count flag and count every level in their linear
// size; each gives back the record it came from, byte for byte.
TEST_F(TextureDds, OwnDdsFilesRoundTrip) {
    struct Case {
        const char *name;
        TextureSpec texture;
        std::string line;
    };
    // Apart from Odd, the sizes are exact chains: Explicit is 64 + 16 + 16 + 16 = 112, GreyChain
    // 32 + 8 + 2 + 1 = 43. Odd has 40 bytes, between its top level of 32 and its chain of 48.
    // Kind4 has format code 1 but extracts as DXT5, and must be accepted back as such.
    const Case cases[] = {
        {"Colour", Texture(8, 4, 1, 2, 24), "New texture: 8x4 (2 mips) DXT1"},
        {"Chain", Texture(16, 16, 2, 5, 184), "New texture: 16x16 (5 mips) DXT1"},
        {"Alpha", Texture(8, 8, 5, 1, 64), "New texture: 8x8 (1 mips) DXT5"},
        {"Explicit", Texture(8, 8, 4, 4, 112), "New texture: 8x8 (4 mips) DXT3"},
        {"Kind4", Texture(4, 4, 1, 3, 48, 4), "New texture: 4x4 (3 mips) DXT5"},
        // More than the top level, less than the chain: taken as the record held it.
        {"Odd", Texture(8, 8, 1, 3, 40), "New texture: 8x8 (3 mips) DXT1"},
        {"Grey", Texture(4, 2, 7, 1, 8, 3), "New texture: 4x2 (1 mips) GREY"},
        {"GreyChain", Texture(8, 4, 7, 4, 43, 3), "New texture: 8x4 (4 mips) GREY"},
    };
    std::vector<fixtures::DataRecord> records;
    for (const Case &c : cases)
        records.push_back(TextureRecord(c.name, c.texture));
    LoadTextures(records);
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(cases)); ++i) {
        const Case &c = cases[static_cast<size_t>(i)];
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Extract(i));
        ASSERT_TRUE(Replace(i, Out(std::string(c.name) + ".dds")));
        // Exactly the four lines of a successful replacement; the line from the extraction before
        // it is no longer in the log.
        ASSERT_EQ(log().size(), 4u);
        EXPECT_EQ(log()[1], c.line);
        EXPECT_EQ(testing_support::ReadFile(Rebuilt()), original);
    }
}

// DDS files as their format's documentation has them: the mip count counts only with its flag,
// the linear size is the top level's at most, and every stated level is taken whole.
TEST_F(TextureDds, DdsFilesFromOtherTools) {
    const std::vector<TextureSpec> textures = {Texture(16, 16, 1, 5, 184), Texture(8, 4, 7, 4, 43, 3),
                                               Texture(20, 12, 1, 1, 120), Texture(16, 16, 5, 1, 256)};
    // Starts at 1 while the pixels in the records start at 0, so old pixels left in place cannot
    // pass for new ones.
    const Bytes source = Counting(400, 1);
    struct Case {
        size_t texture;
        DdsSpec dds;
        std::string line; // "New texture: " and this
        uint32_t mips;    // mip levels the record gets
        size_t taken;     // and bytes of pixel data
    };
    auto dds = [&](uint32_t width, uint32_t height, uint32_t mips, size_t pixels) {
        return DdsSpec{.width = width,
                       .height = height,
                       .mipcount = mips,
                       .pixels = Bytes(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(pixels))};
    };
    auto with = [](DdsSpec spec, auto change) {
        change(spec);
        return spec;
    };
    // With the mip count flag the count decides, 0 meaning one level, and the linear size does not
    // matter. Without the flag, the linear size is compared with the top level: 128 for a 16x16
    // DXT1 picture is just the top level, so one level is taken; 24 for a 4x4 one is more than its
    // 8, so the stated 3 levels and all 24 bytes are taken.
    const Case cases[] = {
        // An image tool's file: the linear size counts the top level, the chain follows it.
        {0, with(dds(16, 16, 5, 184), [](DdsSpec &d) { d.linearSize = 128; }), "16x16 (5 mips) DXT1", 5, 184},
        // Bytes after the last level are not pixel data.
        {0, dds(16, 16, 5, 400), "16x16 (5 mips) DXT1", 5, 184},
        {0, dds(16, 16, 0, 184), "16x16 (1 mips) DXT1", 1, 128},
        {0, dds(8, 8, 3, 48), "8x8 (3 mips) DXT1", 3, 48},
        // Without the mip map count flag the count field means nothing.
        {0,
         with(dds(16, 16, 5, 184),
              [](DdsSpec &d) {
                  d.flags = fixtures::kDdsLinearSizeFlags;
                  d.linearSize = 128;
              }),
         "16x16 (1 mips) DXT1", 1, 128},
        {0, with(dds(16, 16, 5, 184), [](DdsSpec &d) { d.flags = 0x1007, d.linearSize = 0; }), "16x16 (1 mips) DXT1", 1,
         128},
        // The plug-in's own way: no flag, every level in the linear size.
        {0, with(dds(4, 4, 3, 24), [](DdsSpec &d) { d.flags = fixtures::kDdsLinearSizeFlags; }), "4x4 (3 mips) DXT1", 3,
         24},
        {0, with(dds(16, 16, 5, 184), [](DdsSpec &d) { d.dx10 = true; }), "16x16 (5 mips) DXT1", 5, 184},
        // Luminance with a pitch of one row; one byte a pixel down to 1x1.
        {1,
         with(dds(8, 4, 4, 43),
              [](DdsSpec &d) {
                  d.luminance = true;
                  // These flags announce a mip count and a pitch in place of a linear size, so the
                  // 8 set below is the length of one row. Read as a total it would be far less
                  // than the 43 bytes the four levels need.
                  d.flags = 0x2100F;
                  d.linearSize = 8;
              }),
         "8x4 (4 mips) GREY", 4, 43},
        {1, with(dds(8, 4, 1, 32), [](DdsSpec &d) { d.dx10 = true, d.dxgiFormat = 61; }), "8x4 (1 mips) GREY", 1, 32},
        // Sides that are not multiples of 4 or powers of 2: 120 + 48 + 16 + 8 + 8 bytes.
        {2, dds(20, 12, 5, 200), "20x12 (5 mips) DXT1", 5, 200},
        {3, with(dds(16, 16, 5, 368), [](DdsSpec &d) { d.fourCc = "DXT5"; }), "16x16 (5 mips) DXT5", 5, 368},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // Built anew for each case, because the entry of the replaced texture is overwritten below
        // to form the expected datafile.
        std::vector<fixtures::DataRecord> records;
        for (size_t i = 0; i < textures.size(); ++i)
            records.push_back(TextureRecord("Tex" + std::to_string(i), textures[i], static_cast<uint32_t>(i)));
        LoadTextures(records);
        ASSERT_TRUE(Replace(static_cast<int32_t>(c.texture), DdsFileBytes(c.dds)));
        ASSERT_EQ(log().size(), 4u);
        EXPECT_EQ(log()[1], "New texture: " + c.line);
        TextureSpec now = textures[c.texture];
        now.width = c.dds.width;
        now.height = c.dds.height;
        now.mipcount = c.mips;
        now.pixels = Bytes(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(c.taken));
        // Name and third argument match those the record was first built with, so that only the
        // texture's own data may differ from the loaded file.
        records[c.texture] = TextureRecord("Tex" + std::to_string(c.texture), now, static_cast<uint32_t>(c.texture));
        EXPECT_EQ(testing_support::ReadFile(Rebuilt()), fixtures::DatafileBytes(fixtures::HeadRecord(), records));
    }
}

// The name in this line follows the format code and is not always the format that extraction
// chooses: code 7 with kind code 0 is GREY here, yet it extracts as DXT1.
TEST_F(TextureDds, OldFormatNames) {
    const std::pair<uint32_t, std::string> names[] = {{1, "DXT1"}, {3, "DXT1"},    {4, "DXT3"},   {5, "DXT5"},
                                                      {7, "GREY"}, {0, "UNKNOWN"}, {6, "UNKNOWN"}};
    for (const auto &[code, name] : names) {
        LoadTextures({TextureRecord("Rock", Texture(4, 4, code, 1, 8))});
        // The outcome is left unchecked, since a DXT1 file does not suit all of these textures;
        // the line about the old texture is logged before that is decided.
        Replace(0, DdsFileBytes(DdsSpec{.pixels = Bytes(8, 1)}));
        EXPECT_EQ(log()[0], "Old texture: 4x4 (1 mips) " + name);
    }
}

TEST_F(TextureDds, RefusedReplacementsWriteNothing) {
    TextureSpec noTrailer = Texture(4, 4, 1, 1, 8);
    // One more than the 8 pixel bytes present. The ninth byte would have to come out of the
    // trailer, which then ends one byte too early, and the replacement refuses to rebuild such a
    // record.
    noTrailer.pixelbytes = 9;
    LoadTextures({TextureRecord("Rock", Texture(4, 4, 1, 1, 8)), TextureRecord("Cut", noTrailer),
                  fixtures::DataRecord{.typeId = fixtures::kTextureTypeId, .name = "Stub", .payload = Bytes(70, 0)},
                  TextureRecord("Grey", Texture(4, 4, 7, 1, 16, 3))});
    // An acceptable 4x4 DXT1 file of a single 8-byte block. The cases change one thing at a time
    // from it, so each refusal has one cause.
    const Bytes good = DdsFileBytes(DdsSpec{.pixels = Bytes(8, 1)});
    struct Case {
        int32_t index;
        Bytes dds;
        Lines lines;
    };
    Bytes dxx = good;
    dxx[3] = 'X';
    const std::string old = "Old texture: 4x4 (1 mips) DXT1";
    auto refused = [&](const std::string &stated, const std::string &why) {
        return Lines{old, "New texture: " + stated, "! new.dds " + why + "; nothing written."};
    };
    auto dds = [](auto change) {
        DdsSpec spec{.pixels = Bytes(8, 1)};
        change(spec);
        return DdsFileBytes(spec);
    };
    // The DX10 extension adds 20 bytes to the 128 of the plain header. Cutting the file at 140
    // therefore ends it inside the extension, though the plain header is whole.
    const Bytes dx10 = dds([](DdsSpec &d) { d.dx10 = true; });
    // The lines also pin how far each refusal gets. A wrong signature or a texture without a full
    // header is refused before anything is logged about the old texture; a short DDS header, or a
    // texture record that ends early, after that line; everything else only after the new texture
    // has been described.
    const Case cases[] = {
        {0, dxx, {"Not a DDS source file."}},
        {0, Bytes{'D', 'D', 'S'}, {"Not a DDS source file."}},
        {0, Bytes{}, {"Not a DDS source file."}},
        {0, Bytes(good.begin(), good.begin() + 100), {old, "! The DDS file is too short to hold its header."}},
        {0, Bytes(dx10.begin(), dx10.begin() + 140), {old, "! The DDS file is too short to hold its header."}},
        // Pixel formats other than the texture's, and ones no texture has.
        {0, dds([](DdsSpec &d) { d.fourCc = "DXT5"; }), refused("4x4 (1 mips) DXT5", "is DXT5, the texture is DXT1")},
        {0, dds([](DdsSpec &d) { d.fourCc = "DXT3"; }), refused("4x4 (1 mips) DXT3", "is DXT3, the texture is DXT1")},
        {0, dds([](DdsSpec &d) { d.luminance = true; }), refused("4x4 (1 mips) GREY", "is GREY, the texture is DXT1")},
        {0, dds([](DdsSpec &d) { d.fourCc = "ATI2"; }), refused("4x4 (1 mips) ATI2", "is ATI2, the texture is DXT1")},
        {0, dds([](DdsSpec &d) { d.fourCc = ""; }),
         refused("4x4 (1 mips) four-character code 0", "is four-character code 0, the texture is DXT1")},
        {0, dds([](DdsSpec &d) { d.dx10 = true, d.dxgiFormat = 98; }),
         refused("4x4 (1 mips) DX10 format 98", "is DX10 format 98, the texture is DXT1")},
        {0, dds([](DdsSpec &d) { d.dx10 = true, d.dxgiFormat = 77; }),
         refused("4x4 (1 mips) DXT5", "is DXT5, the texture is DXT1")},
        {3,
         good,
         {"Old texture: 4x4 (1 mips) GREY", "New texture: 4x4 (1 mips) DXT1",
          "! new.dds is DXT1, the texture is GREY; nothing written."}},
        {0, dds([](DdsSpec &d) { d.caps2 = 0xFE00; }),
         refused("4x4 (1 mips) DXT1", "holds a cube map, a volume or an array of textures")},
        {0, dds([](DdsSpec &d) { d.width = 0; }), refused("0x4 (1 mips) DXT1", "is 0x4 pixels")},
        {0, dds([](DdsSpec &d) { d.mipcount = 4; }),
         refused("4x4 (4 mips) DXT1", "states 4 mip levels, more than the 3 of a 4x4 picture")},
        {0, dds([](DdsSpec &d) { d.mipcount = 0xFFFFFFFF; }),
         refused("4x4 (4294967295 mips) DXT1", "states 4294967295 mip levels, more than the 3 of a 4x4 picture")},
        // Fewer bytes than the levels need: one byte short, or the chain's top level only.
        {0, Bytes(good.begin(), good.end() - 1),
         refused("4x4 (1 mips) DXT1", "holds 7 of the 8 bytes of pixel data its header states")},
        {0, dds([](DdsSpec &d) { d.mipcount = 3; }),
         refused("4x4 (3 mips) DXT1", "holds 8 of the 24 bytes of pixel data its header states")},
        {0, dds([](DdsSpec &d) { d.headerSize = 0xFFFFFFF0; }),
         refused("4x4 (1 mips) DXT1", "holds 0 of the 8 bytes of pixel data its header states")},
        // A linear size of nearly 2 GiB in a 4 KiB file is read no further than the file holds.
        {0, dds([](DdsSpec &d) {
             d.flags = fixtures::kDdsLinearSizeFlags;
             // The largest size that is not refused as too large; one more, 0x80000000, is. The
             // case of 65535x65535 reaches that same limit from the dimensions: 16384 * 16384
             // blocks of 8 bytes are 2147483648. With sides of 0xFFFFFFFF, rounding up to whole
             // blocks in 32 bits would wrap to 0, so the sizes need wider arithmetic.
             d.linearSize = 0x7FFFFFFF;
             d.pixels = Bytes(4096 - 128, 1);
         }),
         refused("4x4 (1 mips) DXT1", "holds 3968 of the 2147483647 bytes of pixel data its header states")},
        {0,
         dds([](DdsSpec &d) { d.flags = fixtures::kDdsLinearSizeFlags, d.linearSize = 0x80000000; }),
         {old, "New texture: 4x4 (1 mips) DXT1", "! The DDS file's pixel data is too large for a datafile."}},
        {0,
         dds([](DdsSpec &d) { d.width = d.height = 65535; }),
         {old, "New texture: 65535x65535 (1 mips) DXT1", "! The DDS file's pixel data is too large for a datafile."}},
        {0,
         dds([](DdsSpec &d) { d.width = d.height = 0xFFFFFFFF; }),
         {old, "New texture: 4294967295x4294967295 (1 mips) DXT1",
          "! The DDS file's pixel data is too large for a datafile."}},
        {1, good, {old, "! The texture Cut ends before its pixel data and trailer; it is left as it is."}},
        {2, good, {"! The texture Stub is too short to hold its header."}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines.back());
        EXPECT_FALSE(Replace(c.index, c.dds));
        EXPECT_EQ(log(), c.lines);
        // A refusal is told in the log alone; the error text is kept for failures such as the
        // missing file below.
        EXPECT_STREQ(VorlenLastError(), "");
    }
    // One check after the loop is enough, as nothing in it removes a rebuilt file: a single case
    // that wrote one would leave it here.
    EXPECT_FALSE(std::filesystem::exists(Rebuilt()));

    // A DDS file that is not there is an error of the file functions.
    log().clear();
    EXPECT_EQ(VorlenDataReplace((dir / "missing.dds").c_str(), 0), 0);
    EXPECT_NE(std::string(VorlenLastError()), "");
    EXPECT_FALSE(std::filesystem::exists(Rebuilt()));
}

TEST_F(TextureDds, BuilderLeavesTheRecordEmptyWhenItRefuses) {
    LoadTextures({TextureRecord("Rock", Texture(4, 4, 1, 1, 8))});
    testing_support::WriteFile(dir / "bad.dds", Bytes{'D', 'D', 'S', '!'});
    irvane::MemoryWriter record;
    // Filled beforehand, so that an empty writer at the end proves the builder cleared it and did
    // not merely add nothing.
    record.Zeros(5);
    EXPECT_FALSE(irvane::ReplaceTextureFromDds(irvane::CurrentDatafile, 0, irvane::FileSource(path), dir / "bad.dds",
                                               record, irvane::HostLines()));
    EXPECT_TRUE(record.Bytes().empty());
}

// Every prefix of a datafile holding a texture and a record after it extracts and converts the
// texture without an error, and what the files hold never comes from outside the record.
TEST_F(TextureDds, EveryTruncationExtractsAndConverts) {
    for (uint32_t formatcode : {5u, 7u}) {
        // 80 bytes is the exact two-level chain for both formats: 64 + 16 as DXT5 blocks and 64 +
        // 16 as grey bytes.
        const TextureSpec spec = Texture(8, 8, formatcode, 2, 80, 3);
        const Bytes full = fixtures::DatafileBytes(
            fixtures::HeadRecord(),
            {TextureRecord("Tex", spec),
             fixtures::DataRecord{.typeId = 0xDA431C16, .name = "Next", .payload = Bytes(30, 0xEE)}});
        // The upper bound is included, so the complete file goes through the same checks as its
        // prefixes.
        for (size_t length = 0; length <= full.size(); ++length) {
            irvane::CurrentDatafile.items.clear(); // a refused datafile leaves the last one's items
            Load(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length)));
            const auto &items = irvane::CurrentDatafile.items;
            // Prefixes too short for the texture to be listed have nothing to extract, and leave
            // no files to remove.
            if (items.empty() || items[0].typeId != fixtures::kTextureTypeId) continue;
            // The result is not checked, because a short prefix may rightly fail. What counts is
            // that any file written has a full header and holds only a leading part of the
            // texture's pixels, with no byte of the trailer or the next record.
            Extract(0);
            if (Exists("Tex.dds")) {
                const Bytes dds = Out("Tex.dds");
                ASSERT_GE(dds.size(), 128u);
                const Bytes pixels(dds.begin() + 128, dds.end());
                ASSERT_LE(pixels.size(), spec.pixels.size());
                EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), spec.pixels.begin())) << length;
            }
            texture_tests::ConvertToTga(0);
            EXPECT_STREQ(VorlenLastError(), "");
            if (Exists("Tex.tga")) {
                const Bytes tga = Out("Tex.tga");
                // Only the 8x8 top level is converted. Grey gives an 18-byte header, a palette of
                // 256 * 3 bytes and 64 indices; DXT5 gives the header and 64 pixels of 4 bytes. A
                // shortened texture must still give a picture of full size.
                EXPECT_EQ(tga.size(), formatcode == 7 ? 18u + 768 + 64 : 18u + 256) << length;
                // The size is tested again because the check above does not stop the test, and the
                // iterator at 786, which is 18 + 768, must lie inside the file.
                if (formatcode == 7 && tga.size() == 18u + 768 + 64) {
                    // The stored bytes the record holds, in their order; zeros for the rest.
                    const size_t pixelsAt = fixtures::RecordBytes(fixtures::HeadRecord()).size() + 24 + 75;
                    // The comparison comes first because the unsigned subtraction would wrap for
                    // prefixes that end before the pixels. A prefix ending 10 bytes into them
                    // expects those 10 bytes and 54 zeros; beyond 64 the second level begins,
                    // which the picture does not use.
                    const size_t present = length > pixelsAt ? std::min<size_t>(length - pixelsAt, 64) : 0;
                    Bytes expected;
                    for (size_t i = 0; i < 64; ++i)
                        expected.push_back(i < present ? spec.pixels[i] : 0);
                    EXPECT_EQ(Bytes(tga.begin() + 786, tga.end()), expected) << length;
                }
            }
            // Files left from this prefix would be taken for output of the next one. Removing a
            // file that does not exist is no error.
            std::filesystem::remove(work / "Tex.dds");
            std::filesystem::remove(work / "Tex.tga");
            // Stops at the first bad prefix and states its length, since one fault would otherwise
            // be reported again for hundreds of lengths.
            if (HasFailure()) {
                ADD_FAILURE() << "prefix of " << length << " bytes";
                return;
            }
        }
    }
}
