// Hostile datafiles through the real exports: texture sizes that wrap a loop or multiply to
// nothing, mip counts past what a size allows, sub-meshes that all cover one large index array,
// and head records that run past their file. Each is refused at once with its reason, or shown
// within bounds; none hangs, none reports success for nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "datafile_builder.h"
#include "mesh_builder.h"
#include "plugin_log.h"
#include "test_files.h"
#include "texture_builder.h"
#include "vorlen_plugin.h"

namespace {

using fixtures::Bytes;
using fixtures::DataRecord;
using testing_support::TempDir;

void Collect(void *user, const char *line) { static_cast<std::vector<std::string> *>(user)->emplace_back(line); }

// A datafile written to a folder of its own and opened as a handle, with its log.
struct Opened {
    explicit Opened(const Bytes &bytes) {
        testing_support::WriteFile(path, bytes);
        status = VorlenDatafileOpen(path.c_str(), &Collect, &lines, &handle);
        lines.clear();
    }
    ~Opened() { VorlenDatafileClose(handle); }
    Opened(const Opened &) = delete;
    Opened &operator=(const Opened &) = delete;

    VorlenStatus Preview(int32_t index, int32_t level = 0) {
        lines.clear();
        VorlenPreview *p = nullptr;
        const VorlenStatus s = VorlenDatafilePreviewLevel(handle, index, level, &p);
        VorlenPreviewFree(preview);
        preview = p;
        return s;
    }

    TempDir dir;
    std::string path = dir / "Hostile.data";
    std::vector<std::string> lines;
    VorlenDatafile *handle = nullptr;
    VorlenPreview *preview = nullptr;
    VorlenStatus status = VorlenFailed;
};

fixtures::TextureSpec Dxt1(uint32_t width, uint32_t height, uint32_t mipcount = 1) {
    fixtures::TextureSpec spec;
    spec.width = width;
    spec.height = height;
    spec.mipcount = mipcount;
    spec.pixels = Bytes(8, 0x55);
    return spec;
}

// A one-triangle mesh whose material leads to the texture with id 0x50.
std::vector<DataRecord> MeshNaming(const DataRecord &texture) {
    fixtures::MeshPlan plan;
    plan.vertexData = fixtures::Vertices40({{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}});
    plan.indices = {0, 1, 2};
    plan.submeshes = {{.vertexcount = 3, .firstindex = 0, .trianglecount = 1, .refslot = 0}};
    plan.refs = {0x20};
    return {fixtures::MeshRecord("Model", 0x10, plan), fixtures::MaterialRecord("Mat", 0x20, 0x30),
            fixtures::TextureSetRecord("Set", 0x30, 0x40, 0x99, 0x99), fixtures::ReferenceRecord("DiffRef", 0x40, 0x50),
            texture};
}

struct HostileSize {
    const char *name;
    uint32_t width, height;
    const char *line; // the start of the preview's last line
};

} // namespace

TEST(HostileTexture, SizesThatWrapTheRowLoopOrHaveAZeroSideAreRefusedAtOnce) {
    const HostileSize cases[] = {
        {"ZeroTall", 0, 0xFFFFFFFF, "! The texture ZeroTall is 0x4294967295 pixels: it has no picture."},
        {"ZeroTall4", 0, 0xFFFFFFFC, "! The texture ZeroTall4 is 0x4294967292 pixels: it has no picture."},
        {"WideFlat", 268435456, 0, "! The texture WideFlat is 268435456x0 pixels: it has no picture."},
        {"OneByAll", 1, 0xFFFFFFFF, "! The texture OneByAll (1x4294967295) would take "},
        {"WideOne", 268435456, 1, "! The texture WideOne (268435456x1) would take "},
    };
    for (const HostileSize &c : cases) {
        SCOPED_TRACE(c.name);
        const DataRecord texture = fixtures::TextureRecord(c.name, Dxt1(c.width, c.height), 0x50);
        Opened d(fixtures::DatafileBytes(fixtures::HeadRecord(), MeshNaming(texture)));
        ASSERT_EQ(d.status, VorlenOk);
        EXPECT_EQ(d.Preview(4), VorlenNotDone);
        EXPECT_EQ(d.preview, nullptr);
        ASSERT_FALSE(d.lines.empty());
        EXPECT_EQ(d.lines.back().rfind(c.line, 0), 0u) << d.lines.back();

        // The mesh that names it is shown without it, and exported without its pictures.
        ASSERT_EQ(d.Preview(0), VorlenOk);
        ASSERT_EQ(d.preview->partCount, 1);
        EXPECT_EQ(d.preview->parts[0].image, -1);
        EXPECT_EQ(d.preview->imageCount, 0);
        d.lines.clear();
        EXPECT_EQ(VorlenDatafileExtract(d.handle, 0, d.dir.Path().string().c_str(), VorlenWritePng | VorlenWriteGltf),
                  VorlenNotDone);
        EXPECT_TRUE(std::filesystem::exists(d.dir / "Model.obj"));
        EXPECT_FALSE(std::filesystem::exists(d.dir / (std::string(c.name) + ".tga")));
        EXPECT_FALSE(std::filesystem::exists(d.dir / (std::string(c.name) + ".png")));
        VorlenPreviewFree(d.preview);
    }
}

TEST(HostileTexture, ATgaBudgetOfAHugeSquareIsNeverNegative) {
    const DataRecord texture = fixtures::TextureRecord("Huge", Dxt1(2147483647, 2147483647), 0x50);
    Opened d(fixtures::DatafileBytes(fixtures::HeadRecord(), MeshNaming(texture)));
    EXPECT_EQ(VorlenDatafileExtract(d.handle, 0, d.dir.Path().string().c_str(), VorlenWritePng), VorlenNotDone);
    for (const std::string &line : d.lines)
        EXPECT_EQ(line.find("-1"), std::string::npos) << line;
    EXPECT_NE(std::find(d.lines.begin(), d.lines.end(),
                        "! The texture Huge is 2147483647x2147483647 pixels, more than a TGA file can hold."),
              d.lines.end());
}

TEST(HostileTexture, MipCountsPastWhatTheSizeAllowsAreCut) {
    const uint32_t stated[] = {0xFFFFFFFF, 5000000, 4};
    for (uint32_t mips : stated) {
        SCOPED_TRACE(mips);
        fixtures::TextureSpec spec = Dxt1(4, 4, mips);
        spec.pixels = Bytes(8 + 8 + 8, 0x55);
        Opened d(fixtures::DatafileBytes(fixtures::HeadRecord(), {fixtures::TextureRecord("Levels", spec)}));
        ASSERT_EQ(d.Preview(0), VorlenOk);
        // 4 by 4, 2 by 2 and 1 by 1.
        EXPECT_EQ(d.preview->mipCount, 3);
        EXPECT_EQ(d.lines, (std::vector<std::string>{"- The texture Levels states " + std::to_string(mips) +
                                                     " mip levels; a 4x4 texture has at most 3, and only those are "
                                                     "taken."}));
        ASSERT_EQ(d.Preview(0, 2), VorlenOk);
        EXPECT_EQ(d.preview->image.width, 1);
        for (int32_t level : {3, 2147483647})
            EXPECT_EQ(d.Preview(0, level), VorlenBadCall) << level;

        // The DDS file states the levels there are, with the same line.
        d.lines.clear();
        ASSERT_EQ(VorlenDatafileExtract(d.handle, 0, d.dir.Path().string().c_str(), 0), VorlenOk);
        const Bytes dds = testing_support::ReadFile(d.dir / "Levels.dds");
        ASSERT_GE(dds.size(), 32u);
        EXPECT_EQ(dds[28], 3);
        EXPECT_EQ(dds[29] | dds[30] | dds[31], 0);
        EXPECT_EQ(d.lines[1].rfind("- The texture Levels states ", 0), 0u);
        VorlenPreviewFree(d.preview);
    }
}

TEST(HostileMesh, SubMeshesThatAllCoverOneLargeIndexArrayAreRefused) {
    // 8,000 sub-meshes over the same 10,000 triangles: a quarter of a megabyte that would write
    // 1.4 GB of OBJ file and hold 1 GB of triangles in a preview.
    fixtures::MeshPlan plan;
    plan.vertexData = fixtures::Vertices40({{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}});
    for (int m = 0; m < 10000; ++m)
        plan.indices.insert(plan.indices.end(), {0, 1, 2});
    plan.submeshes.assign(8000, {.vertexcount = 3, .firstindex = 0, .trianglecount = 10000, .refslot = 0});
    plan.refs = {0x99};
    Opened d(fixtures::DatafileBytes(fixtures::HeadRecord(), {fixtures::MeshRecord("Many", 0x10, plan)}));
    ASSERT_EQ(d.status, VorlenOk);
    EXPECT_EQ(d.Preview(0), VorlenNotDone);
    EXPECT_EQ(d.lines.back().rfind("! The mesh Many would take up to ", 0), 0u) << d.lines.back();
    d.lines.clear();
    EXPECT_EQ(VorlenDatafileExtract(d.handle, 0, d.dir.Path().string().c_str(), VorlenWriteGltf), VorlenNotDone);
    EXPECT_EQ(d.lines.back().rfind("! The mesh Many would take an OBJ file of up to ", 0), 0u) << d.lines.back();
    EXPECT_EQ(testing_support::FilesIn(d.dir.Path()), (std::vector<std::string>{"Hostile.data"}));

    // A hundred of them fit, and are written whole.
    plan.submeshes.resize(100);
    Opened fits(fixtures::DatafileBytes(fixtures::HeadRecord(), {fixtures::MeshRecord("Many", 0x10, plan)}));
    ASSERT_EQ(fits.Preview(0), VorlenOk);
    EXPECT_EQ(fits.preview->triangleCount, 1000000);
    EXPECT_EQ(VorlenDatafileExtract(fits.handle, 0, fits.dir.Path().string().c_str(), VorlenWriteGltf), VorlenOk);
    EXPECT_TRUE(std::filesystem::exists(fits.dir / "Many.glb"));
    VorlenPreviewFree(fits.preview);
}

TEST(HostileDatafile, AHeadRecordThatRunsPastItsFileIsNoDatafile) {
    const Bytes cases[] = {
        {0x6F, 0x9C, 0x3C, 0x6E, 0x0C, 0, 0, 0, 0x40},                    // a name longer than the file
        {0x6F, 0x9C, 0x3C, 0x6E, 0x0C, 0, 0, 0, 0x02, 0, 0, 0, 'H', 'i'}, // ends before its id
    };
    for (const Bytes &bytes : cases) {
        TempDir dir;
        testing_support::WriteFile(dir / "Short.data", bytes);
        std::vector<std::string> lines;
        VorlenDatafile *d = nullptr;
        EXPECT_EQ(VorlenDatafileOpen((dir / "Short.data").c_str(), &Collect, &lines, &d), VorlenNotDone);
        EXPECT_EQ(lines.back(), "! The head record runs past the end of the file.");
        int32_t count = -1;
        EXPECT_EQ(VorlenDatafileCount(d, &count), VorlenOk);
        EXPECT_EQ(count, 0);
        VorlenDatafileClose(d);
    }
}
