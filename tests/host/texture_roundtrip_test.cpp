// The modder's round trip through vorlen-cli and Irvane: a datafile out of an archive, its texture
// out as DDS, the picture changed by ImageMagick and written back as DXT1, the texture replaced,
// the datafile replaced in the archive, and everything extracted again.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "datafile_builder.h"
#include "forge_builder.h"
#include "game_builder.h"
#include "test_files.h"
#include "texture_builder.h"

namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;

std::string Quote(const std::string &s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

class TextureRoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(dir_.Path() / "plugins");
        fs::copy_file(IRVANE_PATH, dir_.Path() / "plugins" / "irvane.so");
        for (const char *sub : {"game", "start", "work", "final"})
            fs::create_directory(dir_.Path() / sub);
    }

    // Runs a command in the test folder; returns its exit status, with its output in `output_`.
    int Shell(const std::string &command) {
        const fs::path out = io_.Path() / "output";
        int raw = std::system(
            ("cd " + Quote(dir_.Path().string()) + " && " + command + " >" + Quote(out.string()) + " 2>&1 </dev/null")
                .c_str());
        const Bytes text = testing_support::ReadFile(out);
        output_.assign(text.begin(), text.end());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    int Cli(const std::vector<std::string> &args) {
        std::string command = Quote(VORLEN_CLI_PATH);
        for (const std::string &a : args)
            command += " " + Quote(a);
        return Shell(command);
    }

    Bytes Read(const std::string &name) const { return testing_support::ReadFile(dir_.Path() / name); }
    uint64_t Hash(const std::string &name) const { return testing_support::HashFile(dir_.Path() / name); }

    testing_support::TempDir dir_;
    testing_support::TempDir io_;
    std::string output_;
};

using fixtures::Record;

uint32_t U32At(const Bytes &b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

} // namespace

TEST_F(TextureRoundTrip, EditedPictureComesBackAndNothingElseChanges) {
    // A 64 by 64 DXT1 texture between two other records, in an archive of three entries.
    fixtures::TextureSpec texture;
    texture.width = texture.height = 64;
    texture.formatcode = 1;
    std::mt19937 random(5);
    for (int i = 0; i < 64 * 64 / 2; ++i)
        texture.pixels.push_back(static_cast<uint8_t>(random()));
    const Bytes head = fixtures::RecordBytes(fixtures::HeadRecord(0xD70E6670, "Rock_Set"));
    const Bytes before = fixtures::RecordBytes(Record(0xD70E6670, "Rock_Set", 0x200, {1, 0, 0, 0, 2, 0, 0, 0}));
    const Bytes after = fixtures::RecordBytes(Record(0xDA431C16, "Rock_Root", 0x202, Bytes(40, 0x5A)));
    Bytes datafile = head;
    for (const Bytes &part :
         {before, fixtures::RecordBytes(fixtures::TextureRecord("Tex_Rock", texture, 0x201)), after})
        fixtures::Append(datafile, part);

    forge_fixture::ArchivePlan plan;
    forge_fixture::EntryPlan words, rock, noise;
    words.name = "Menu.data";
    words.data.content = fixtures::DatafileBytes(
        fixtures::HeadRecord(), {Record(0x6E3C9C6F, "Words", 1, fixtures::StringPackagePayload({{1, u"one"}}))});
    words.data.packing = forge_fixture::Packing::Lzo1x;
    rock.name = "Rock_Texture.data";
    rock.data.content = datafile;
    rock.data.packing = forge_fixture::Packing::Lzo2a;
    rock.data.blockLength = 1024;
    noise.name = "Noise.data";
    noise.data.content = forge_fixture::NoiseBytes(3000, 9);
    plan.entries = {words, rock, noise};
    testing_support::WriteFile(dir_.Path() / "game" / "Rock.forge", forge_fixture::BuildForge(plan).bytes);
    const uint64_t archiveHash = Hash("game/Rock.forge");

    ASSERT_EQ(Cli({"extract", "-C", "work", "game/Rock.forge", "Rock_Texture.data"}), 0) << output_;
    ASSERT_EQ(Read("work/Rock_Texture.data"), datafile);
    ASSERT_EQ(Cli({"data-extract", "-C", "work", "work/Rock_Texture.data", "Tex_Rock"}), 0) << output_;
    ASSERT_EQ(Shell("convert work/Tex_Rock.dds -negate -define dds:compression=dxt1 -define dds:mipmaps=0 "
                    "work/Edited.dds"),
              0)
        << output_;
    const Bytes edited = Read("work/Edited.dds");
    ASSERT_GE(edited.size(), 128u + 2048);
    const Bytes editedPixels(edited.begin() + 128, edited.end());
    ASSERT_NE(editedPixels, texture.pixels);
    const uint64_t datafileHash = Hash("work/Rock_Texture.data"), editedHash = Hash("work/Edited.dds");

    ASSERT_EQ(Cli({"data-replace", "work/Rock_Texture.data", "Tex_Rock", "work/Edited.dds"}), 0) << output_;
    ASSERT_EQ(Cli({"replace", "game/Rock.forge", "Rock_Texture.data", "work/Rock_TextureNEW"}), 0) << output_;
    ASSERT_EQ(Cli({"extract", "-C", "final", "game/RockNEW.forge"}), 0) << output_;
    ASSERT_EQ(Cli({"data-extract", "-C", "final", "final/Rock_Texture.data", "Tex_Rock"}), 0) << output_;

    // The texture's pixels are ImageMagick's edited ones.
    const Bytes final = Read("final/Tex_Rock.dds");
    ASSERT_GE(final.size(), 128u);
    EXPECT_EQ(Bytes(final.begin() + 128, final.end()), editedPixels);
    ASSERT_EQ(Shell("compare -metric AE final/Tex_Rock.dds work/Edited.dds null:"), 0) << output_;

    // Every other record of the datafile and every other entry of the archive is unchanged.
    const Bytes rebuilt = Read("final/Rock_Texture.data");
    const size_t lead = head.size() + before.size();
    ASSERT_GT(rebuilt.size(), lead + after.size());
    EXPECT_EQ(Bytes(rebuilt.begin(), rebuilt.begin() + static_cast<std::ptrdiff_t>(lead)),
              Bytes(datafile.begin(), datafile.begin() + static_cast<std::ptrdiff_t>(lead)));
    EXPECT_EQ(Bytes(rebuilt.end() - static_cast<std::ptrdiff_t>(after.size()), rebuilt.end()), after);
    EXPECT_EQ(rebuilt.size(), datafile.size() - texture.pixels.size() + editedPixels.size());
    EXPECT_EQ(Read("final/Menu.data"), words.data.content);
    EXPECT_EQ(Read("final/Noise.data"), noise.data.content);

    // The sources were never changed.
    EXPECT_EQ(Hash("game/Rock.forge"), archiveHash);
    EXPECT_EQ(Hash("work/Rock_Texture.data"), datafileHash);
    EXPECT_EQ(Hash("work/Edited.dds"), editedHash);
}

namespace {

// One DDS file put into a texture of its format and extracted again.
struct DdsCase {
    const char *name;
    uint32_t formatcode, kindcode;
    // An ImageMagick command writing src.dds in the test folder, or empty for a file made here.
    const char *command;
    uint32_t levels;   // mip levels of the 64 by 64 picture
    size_t pixelBytes; // bytes of all of them
};

// Made here: ImageMagick writes DXT1 and DXT5 only, and no luminance; it reads them all.
Bytes HandMadeDds(const DdsCase &c) {
    std::mt19937 random(c.levels);
    fixtures::DdsSpec spec;
    spec.width = spec.height = 64;
    spec.mipcount = c.levels;
    if (c.formatcode == 7) {
        // A gradient halved level by level, with the pitch of one row where a linear size would be.
        spec.luminance = true;
        spec.flags = 0x2100F;
        spec.linearSize = 64;
        for (uint32_t side = 64, level = 0; level < c.levels; side /= 2, ++level)
            for (uint32_t y = 0; y < side; ++y)
                for (uint32_t x = 0; x < side; ++x)
                    spec.pixels.push_back(side == 1 ? 0 : static_cast<uint8_t>((x + y) * 255 / (2 * side - 2)));
    } else {
        spec.fourCc = "DXT3";
        spec.linearSize = 64 * 64; // the top level, as the format's documentation has it
        for (size_t i = 0; i < c.pixelBytes; ++i)
            spec.pixels.push_back(static_cast<uint8_t>(random()));
    }
    return fixtures::DdsFileBytes(spec);
}

class DdsFileRoundTrip : public TextureRoundTrip, public ::testing::WithParamInterface<DdsCase> {};

#define ALPHA_PICTURE                                                                                                  \
    "convert -size 64x64 gradient: \\( -size 64x64 gradient: -rotate 90 \\) -alpha off -compose CopyOpacity "          \
    "-composite "

const DdsCase kDdsCases[] = {
    {"Dxt1Top", 1, 0, "convert -size 64x64 gradient: -define dds:compression=dxt1 -define dds:mipmaps=0 src.dds", 1,
     2048},
    {"Dxt1Chain", 2, 0, "convert -size 64x64 gradient: -define dds:compression=dxt1 -define dds:mipmaps=6 src.dds", 7,
     2744},
    {"Dxt5Top", 5, 0, ALPHA_PICTURE "-define dds:compression=dxt5 -define dds:mipmaps=0 src.dds", 1, 4096},
    {"Dxt5Chain", 5, 0, ALPHA_PICTURE "-define dds:compression=dxt5 -define dds:mipmaps=6 src.dds", 7, 5488},
    {"Dxt3Top", 4, 0, "", 1, 4096},
    {"Dxt3Chain", 4, 0, "", 7, 5488},
    {"GreyTop", 7, 3, "", 1, 4096},
    {"GreyChain", 7, 3, "", 7, 5461},
};

} // namespace

// The texture takes every level of the DDS file; its extraction gives back those pixel bytes, a
// picture ImageMagick reads as the file put in, and a DDS file that in its turn leaves the
// datafile unchanged, byte for byte.
TEST_P(DdsFileRoundTrip, EveryLevelComesBack) {
    const DdsCase &c = GetParam();
    fixtures::TextureSpec texture;
    texture.width = texture.height = 32;
    texture.mipcount = 6;
    texture.formatcode = c.formatcode;
    texture.kindcode = c.kindcode;
    texture.pixels = Bytes(c.formatcode == 7 ? 1365 : c.formatcode == 4 || c.formatcode == 5 ? 1392 : 696, 0x3C);
    const Bytes after = fixtures::RecordBytes(Record(0xDA431C16, "Rock_Root", 0x202, Bytes(40, 0x5A)));
    Bytes datafile = fixtures::RecordBytes(fixtures::HeadRecord(0xD70E6670, "Rock_Set"));
    fixtures::Append(datafile, fixtures::RecordBytes(fixtures::TextureRecord("Tex_Rock", texture, 0x201)));
    fixtures::Append(datafile, after);
    testing_support::WriteFile(dir_.Path() / "work" / "Rock.data", datafile);

    if (*c.command != '\0')
        ASSERT_EQ(Shell(c.command), 0) << output_;
    else
        testing_support::WriteFile(dir_.Path() / "src.dds", HandMadeDds(c));
    const Bytes source = Read("src.dds");
    ASSERT_EQ(source.size(), 128 + c.pixelBytes);
    const std::string format = c.formatcode == 7   ? "GREY"
                               : c.formatcode == 4 ? "DXT3"
                               : c.formatcode == 5 ? "DXT5"
                                                   : "DXT1";
    // ImageMagick falls back to DXT1 for a picture without alpha.
    if (c.formatcode != 7) ASSERT_EQ(std::string(source.begin() + 84, source.begin() + 88), format);

    ASSERT_EQ(Cli({"data-replace", "work/Rock.data", "Tex_Rock", "src.dds"}), 0) << output_;
    EXPECT_NE(output_.find("New texture: 64x64 (" + std::to_string(c.levels) + " mips) " + format), std::string::npos)
        << output_;
    const Bytes rebuilt = Read("work/RockNEW");
    EXPECT_EQ(rebuilt.size(), datafile.size() - texture.pixels.size() + c.pixelBytes);
    EXPECT_EQ(Bytes(rebuilt.end() - static_cast<std::ptrdiff_t>(after.size()), rebuilt.end()), after);

    ASSERT_EQ(Cli({"data-extract", "-C", "final", "work/RockNEW", "Tex_Rock"}), 0) << output_;
    const Bytes extracted = Read("final/Tex_Rock.dds");
    ASSERT_EQ(extracted.size(), source.size());
    EXPECT_EQ(Bytes(extracted.begin() + 128, extracted.end()), Bytes(source.begin() + 128, source.end()));
    EXPECT_EQ(extracted[28], c.levels); // mip count
    EXPECT_EQ(Shell("compare -metric AE final/Tex_Rock.dds src.dds null:"), 0) << output_;

    // The plug-in's own file puts back the same record.
    fs::copy_file(dir_.Path() / "work" / "RockNEW", dir_.Path() / "work" / "Own.data");
    ASSERT_EQ(Cli({"data-replace", "work/Own.data", "Tex_Rock", "final/Tex_Rock.dds"}), 0) << output_;
    EXPECT_EQ(Read("work/OwnNEW"), rebuilt);
}

INSTANTIATE_TEST_SUITE_P(ImageMagickAndHandMade, DdsFileRoundTrip, ::testing::ValuesIn(kDdsCases),
                         [](const ::testing::TestParamInfo<DdsCase> &param) { return std::string(param.param.name); });

namespace {

// One texture exported as PNG, edited by ImageMagick into a PNG or a TGA, and put back.
struct PictureCase {
    const char *name;
    uint32_t formatcode, kindcode, width, height, levels;
    const char *edit; // ImageMagick's operators between the exported PNG and the edited file
    const char *file; // the edited file, in work/
};

const PictureCase kPictureCases[] = {
    {"Dxt1Png", 1, 0, 64, 32, 7, "-alpha off -negate", "Edited.png"},
    {"Dxt5Png", 5, 0, 32, 32, 6, "-negate -channel A -evaluate set 60% +channel", "Edited.png"},
    {"Dxt3Tga", 4, 0, 32, 64, 7, "-negate", "Edited.tga"},
    {"GreyTga", 7, 3, 32, 32, 4, "-negate -colorspace Gray -type Grayscale", "Edited.tga"},
    {"GreyPng", 7, 3, 16, 16, 5, "-level 10%,90%", "Edited.png"},
};

class PictureRoundTrip : public TextureRoundTrip, public ::testing::WithParamInterface<PictureCase> {};

// Bytes of level `level` of a chain whose top level is width by height.
size_t LevelBytes(const PictureCase &c, uint32_t width, uint32_t height) {
    if (c.formatcode == 7) return size_t{width} * height;
    return size_t{std::max(1u, (width + 3) / 4)} * std::max(1u, (height + 3) / 4) * (c.formatcode == 1 ? 8 : 16);
}

// A DDS file of one level's pixel data, for ImageMagick to decode.
Bytes OneLevelDds(const PictureCase &c, uint32_t width, uint32_t height, const Bytes &pixels) {
    fixtures::DdsSpec spec;
    spec.width = width;
    spec.height = height;
    spec.pixels = pixels;
    if (c.formatcode == 7) {
        spec.luminance = true;
        spec.flags = 0x100F;
        spec.linearSize = width;
    } else {
        spec.fourCc = c.formatcode == 1 ? "DXT1" : c.formatcode == 4 ? "DXT3" : "DXT5";
    }
    return fixtures::DdsFileBytes(spec);
}

} // namespace

// The texture's picture, edited by ImageMagick, goes in as PNG or TGA and comes out as DDS blocks
// of its own format with every level: the top level within the encoder's error of the edited
// picture, each level below within it of ImageMagick's box filter of the edited picture in linear
// light.
TEST_P(PictureRoundTrip, AnEditedPictureComesBackWithEveryLevel) {
    const PictureCase &c = GetParam();
    fixtures::TextureSpec texture;
    texture.width = c.width;
    texture.height = c.height;
    texture.mipcount = c.levels;
    texture.formatcode = c.formatcode;
    texture.kindcode = c.kindcode;
    std::mt19937 random(c.levels);
    size_t chain = 0;
    for (uint32_t level = 0, w = c.width, h = c.height; level < c.levels;
         ++level, w = std::max(1u, w / 2), h = std::max(1u, h / 2))
        chain += LevelBytes(c, w, h);
    for (size_t i = 0; i < chain; ++i)
        texture.pixels.push_back(static_cast<uint8_t>(random()));
    Bytes datafile = fixtures::RecordBytes(fixtures::HeadRecord(0xD70E6670, "Rock_Set"));
    fixtures::Append(datafile, fixtures::RecordBytes(fixtures::TextureRecord("Tex_Rock", texture, 0x201)));
    testing_support::WriteFile(dir_.Path() / "start" / "Rock.data", datafile);
    // A texture worth editing: ImageMagick's rose put in first.
    ASSERT_EQ(
        Shell("convert rose: -resize " + std::to_string(c.width) + "x" + std::to_string(c.height) + "! start/Rose.png"),
        0)
        << output_;
    ASSERT_EQ(Cli({"data-replace", "start/Rock.data", "Tex_Rock", "start/Rose.png"}), 0) << output_;
    fs::rename(dir_.Path() / "start" / "RockNEW", dir_.Path() / "work" / "Rock.data");

    ASSERT_EQ(Cli({"data-extract", "--png", "-C", "work", "work/Rock.data", "Tex_Rock"}), 0) << output_;
    // ImageMagick keeps a TGA's rows in the order of the file: from the PNG it writes the first
    // stored row first with a lower-left origin, as the plug-in's TGA files lie.
    ASSERT_EQ(Shell(std::string("convert work/Tex_Rock.png ") + c.edit + " work/" + c.file), 0) << output_;
    if (std::string(c.file).ends_with(".tga")) {
        const Bytes tga = Read(std::string("work/") + c.file);
        ASSERT_GE(tga.size(), 18u);
        EXPECT_EQ(tga[17] & 0x30, 0); // lower left
    }
    ASSERT_EQ(Shell("convert work/Tex_Rock.png " + std::string(c.edit) + " work/Expected.png"), 0) << output_;

    ASSERT_EQ(Cli({"data-replace", "work/Rock.data", "Tex_Rock", std::string("work/") + c.file}), 0) << output_;
    const std::string format = c.formatcode == 7   ? "GREY"
                               : c.formatcode == 4 ? "DXT3"
                               : c.formatcode == 5 ? "DXT5"
                                                   : "DXT1";
    EXPECT_NE(output_.find("New texture: " + std::to_string(c.width) + "x" + std::to_string(c.height) + " (" +
                           std::to_string(c.levels) + " mips) " + format + " from " + c.file),
              std::string::npos)
        << output_;
    ASSERT_EQ(Cli({"data-extract", "--png", "-C", "final", "work/RockNEW", "Tex_Rock"}), 0) << output_;

    // The format and every level are there.
    const Bytes dds = Read("final/Tex_Rock.dds");
    ASSERT_EQ(dds.size(), 128 + chain);
    EXPECT_EQ(U32At(dds, 28), c.levels);
    if (c.formatcode != 7) EXPECT_EQ(std::string(dds.begin() + 84, dds.begin() + 88), format);
    const Bytes before = Read("work/Tex_Rock.dds");
    ASSERT_GE(before.size(), 128u);
    EXPECT_EQ(Bytes(dds.begin(), dds.begin() + 128), Bytes(before.begin(), before.begin() + 128));

    // Each level against the edited picture, as ImageMagick decodes and filters it.
    size_t at = 128;
    for (uint32_t level = 0, w = c.width, h = c.height; level < c.levels;
         ++level, w = std::max(1u, w / 2), h = std::max(1u, h / 2)) {
        SCOPED_TRACE("level " + std::to_string(level));
        const size_t bytes = LevelBytes(c, w, h);
        testing_support::WriteFile(dir_.Path() / "level.dds",
                                   OneLevelDds(c, w, h,
                                               Bytes(dds.begin() + static_cast<std::ptrdiff_t>(at),
                                                     dds.begin() + static_cast<std::ptrdiff_t>(at + bytes))));
        at += bytes;
        const std::string size = std::to_string(w) + "x" + std::to_string(h) + "!";
        const std::string reference =
            level == 0 ? "work/Expected.png"
                       : "\\( work/Expected.png " + std::string(c.formatcode == 7 ? "" : "-colorspace RGB ") +
                             "-filter box -resize " + size + (c.formatcode == 7 ? "" : " -colorspace sRGB") + " \\)";
        if (c.formatcode == 7) {
            // Grey levels are bytes: ImageMagick's grey of the reference, within a unit of rounding.
            ASSERT_EQ(Shell("convert " + reference + " -depth 8 gray:reference.raw"), 0) << output_;
            const Bytes wanted = Read("reference.raw");
            ASSERT_EQ(wanted.size(), bytes);
            for (size_t i = 0; i < bytes; ++i)
                ASSERT_LE(std::abs(dds[at - bytes + i] - wanted[i]), 1) << "pixel " << i;
            continue;
        }
        // PSNR of the colour channels of what the texture holds now, against the same of
        // ImageMagick's own DXT encoding of the reference: the encoder's error on that level.
        auto psnr = [&](const std::string &file) {
            EXPECT_EQ(Shell("(convert " + file +
                            " -alpha off picture.png && compare -metric PSNR picture.png "
                            "reference.png null:; true)"),
                      0);
            return output_.find("inf") != std::string::npos ? 99 : std::atof(output_.c_str());
        };
        ASSERT_EQ(Shell("convert " + reference + " -write reference-alpha.png -alpha off reference.png && convert " +
                        "reference-alpha.png -define dds:compression=" + (c.formatcode == 1 ? "dxt1" : "dxt5") +
                        " -define dds:mipmaps=0 magick.dds"),
                  0)
            << output_;
        const double ours = psnr("level.dds"), magick = psnr("magick.dds");
        EXPECT_GE(ours, std::min(magick - 0.5, 35.0)) << "ImageMagick's own encoding: " << magick;
    }
}

INSTANTIATE_TEST_SUITE_P(ImageMagickEdits, PictureRoundTrip, ::testing::ValuesIn(kPictureCases),
                         [](const ::testing::TestParamInfo<PictureCase> &param) {
                             return std::string(param.param.name);
                         });

// A whole game unpacked with PNG files: an edited PNG of a texture goes back through pack, while
// the PNG files nobody touched are never encoded again; a DDS and a PNG of one texture both
// edited are refused as two outputs of one resource.
TEST_F(TextureRoundTrip, PackTakesAnEditedPngAndLeavesTheUntouchedOnes) {
    game_fixture::WriteGame(dir_.Path() / "game", game_fixture::GamePlan{2, 4, 600, 4});
    ASSERT_EQ(Cli({"unpack", "--png", "-C", "out", "game"}), 0) << output_;
    const std::string texture = "out/DataPC/Area_00/Rock_0_1.data.d/Tex_Rock";
    const std::string other = "out/DataPC/Sub/Area_01/Rock_1_1.data.d/Tex_Rock";
    ASSERT_TRUE(fs::exists(dir_.Path() / (texture + ".png")));
    ASSERT_TRUE(fs::exists(dir_.Path() / (other + ".png")));
    ASSERT_EQ(Shell("convert " + texture + ".png -alpha off -negate work/Edited.png && cp work/Edited.png " + texture +
                    ".png"),
              0)
        << output_;
    ASSERT_EQ(Cli({"pack", "-C", "new", "out"}), 0) << output_;
    EXPECT_EQ(output_.find("Not packed"), std::string::npos) << output_;

    ASSERT_EQ(Cli({"unpack", "--png", "-C", "again", "new"}), 0) << output_;
    // The texture is the edited picture now, every level there, in its own format.
    const std::string back = "again/DataPC/Area_00/Rock_0_1.data.d/Tex_Rock";
    EXPECT_EQ(Shell("compare -metric AE -fuzz 3% " + back + ".png work/Edited.png null:"), 0) << output_;
    const Bytes before = Read(texture + ".dds"), after = Read(back + ".dds");
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(Bytes(after.begin(), after.begin() + 128), Bytes(before.begin(), before.begin() + 128));
    EXPECT_NE(after, before);
    // The other archive was not rebuilt, and no other texture of the first was encoded again.
    EXPECT_FALSE(fs::exists(dir_.Path() / "new/DataPC/Sub/Area_01.forge"));
    for (const auto &entry : fs::recursive_directory_iterator(dir_.Path() / "again/DataPC/Area_00")) {
        const std::string rel = fs::relative(entry.path(), dir_.Path() / "again").generic_string();
        if (entry.path().extension() == ".dds" && rel != "DataPC/Area_00/Rock_0_1.data.d/Tex_Rock.dds")
            EXPECT_EQ(Read("again/" + rel), Read("out/" + rel)) << rel;
    }

    // The DDS of the same texture edited as well: neither goes back.
    Bytes dds = before;
    dds.back() = static_cast<uint8_t>(dds.back() ^ 0x55);
    testing_support::WriteFile(dir_.Path() / (texture + ".dds"), dds);
    ASSERT_NE(Cli({"pack", "-C", "new2", "out"}), 0) << output_;
    for (const char *extension : {".dds", ".png"})
        EXPECT_NE(output_.find(texture.substr(4) + extension + ": another output of the same resource changed as well"),
                  std::string::npos)
            << output_;
}
