// The texture and mesh converters over memory, without the session: the top level as an image,
// the same pixels the TGA file holds; material names looked up in the datafile value passed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datafile/binfile.h"
#include "engine/byte_source.h"
#include "engine/diagnostics.h"
#include "engine_datafile.h"
#include "io/file_stream.h"
#include "mesh/mesh.h"
#include "mesh_builder.h"
#include "texture/texture.h"
#include "texture_builder.h"
#include "texture_mesh_scene.h"

namespace {

using texture_mesh_scene::Bytes;

// Holds a datafile together with the source that reads it and the list of its items. The
// declaration order matters: bytes is initialised before source, which is constructed from it, and
// the constructor body lists from bytes because content has already been moved from.
struct Listed {
    explicit Listed(Bytes content) : bytes(std::move(content)), source(bytes) {
        engine_datafile::List(bytes, "Test.data", df);
    }
    Bytes bytes;
    irvane::MemorySource source;
    irvane::binfile df;
};

// Each texture goes through both routes, the TGA converter and the decoder, and the results are
// compared byte by byte. The Bgra image must match the file directly and the Rgba image must match
// after its first and third channels are swapped.
TEST(TopLevel, IsTheTgaFilesPixelsInRgbaOrBgraAndStoredRowOrder) {
    Listed data(texture_mesh_scene::MixedDatafile(3));
    irvane::SilentDiagnostics quiet;
    int textures = 0;
    for (size_t i = 0; i < data.df.items.size(); ++i) {
        if (data.df.items[i].typeId != fixtures::kTextureTypeId) continue;
        SCOPED_TRACE(data.df.items[i].name.c_str());
        ++textures;
        irvane::MemoryOutputs tga;
        ASSERT_TRUE(irvane::ConvertTextureToTga(data.df, i, data.source, tga, quiet));
        const auto bgra = irvane::DecodeTopLevel(data.df, i, data.source, irvane::ChannelOrder::Bgra, quiet);
        const auto rgba = irvane::DecodeTopLevel(data.df, i, data.source, irvane::ChannelOrder::Rgba, quiet);
        ASSERT_TRUE(bgra && rgba);
        // An 18-byte TGA header comes first, followed for one-byte pixels by a palette of 256
        // colours of 3 bytes, 768 in all. The 6 by 5 Grey texture thus gives 786 + 30 = 816 bytes.
        const size_t header = bgra->bytesPerPixel == 1 ? 18 + 768 : 18;
        const Bytes &file = tga.writer.Bytes();
        // This must hold before the next line takes a range starting at header, which needs a file
        // at least that long. Equality also rules out bytes after the pixels.
        ASSERT_EQ(file.size(), header + size_t{bgra->width} * bgra->height * bgra->bytesPerPixel);
        EXPECT_EQ(Bytes(file.begin() + header, file.end()), bgra->pixels);
        Bytes swapped = rgba->pixels;
        if (rgba->bytesPerPixel == 4)
            for (size_t p = 0; p < swapped.size(); p += 4)
                std::swap(swapped[p], swapped[p + 2]);
        EXPECT_EQ(swapped, bgra->pixels);
    }
    // All six count, including Odd with its unknown format code and Cut, whose 40 bytes fall short
    // of the 128 that 16 by 16 DXT1 pixels need. Both must still convert.
    EXPECT_EQ(textures, 6);

    // One DXT1 block, pure red then pure blue by column: the first stored row comes first, in RGBA.
    Bytes block = {0x00, 0xF8, 0x1F, 0x00};
    // DXT1 keeps one index byte per row, two bits per pixel with the lowest bits first: 0x44 is 01
    // 00 01 00, read as 0, 1, 0, 1.
    for (int i = 0; i < 4; ++i)
        block.push_back(0x44); // columns 0, 1, 0, 1
    fixtures::TextureSpec dxt1{.pixels = block};
    fixtures::TextureSpec grey{.width = 2, .height = 2, .formatcode = 7, .kindcode = 3, .pixels = {10, 20, 30, 40}};
    Listed small(fixtures::DatafileBytes(
        fixtures::HeadRecord(), {fixtures::TextureRecord("Red", dxt1), fixtures::TextureRecord("Grey", grey)}));
    const auto red = irvane::DecodeTopLevel(small.df, 0, small.source, irvane::ChannelOrder::Rgba, quiet);
    ASSERT_TRUE(red);
    // Full five-bit red is 31, and 31 shifted left by three is 248, so the low bits are expected
    // to stay zero and not to be filled up to 255.
    EXPECT_EQ(Bytes(red->pixels.begin(), red->pixels.begin() + 8), (Bytes{248, 0, 0, 255, 0, 0, 248, 255}));
    const auto stored = irvane::DecodeTopLevel(small.df, 1, small.source, irvane::ChannelOrder::Rgba, quiet);
    ASSERT_TRUE(stored);
    // One-byte pixels stay one byte each, even though Rgba is asked for.
    EXPECT_EQ(stored->bytesPerPixel, 1);
    EXPECT_EQ(stored->pixels, (Bytes{10, 20, 30, 40}));
}

TEST(Converters, AnIndexOutsideTheListIsRefusedWithALine) {
    Listed data(texture_mesh_scene::MixedDatafile(3));
    const size_t past = data.df.items.size();
    irvane::CollectingDiagnostics log;
    irvane::MemoryOutputs out;
    irvane::MemoryWriter record;
    const irvane::MemorySource dds(texture_mesh_scene::Replacement());
    EXPECT_FALSE(irvane::ExtractTextureDds(data.df, past, data.source, out, log));
    EXPECT_FALSE(irvane::ConvertTextureToTga(data.df, past, data.source, out, log));
    EXPECT_FALSE(irvane::DecodeTopLevel(data.df, past, data.source, irvane::ChannelOrder::Rgba, log));
    EXPECT_FALSE(irvane::ReplaceTextureFromDdsSource(data.df, past, data.source, dds, "new.dds", record, log));
    EXPECT_FALSE(irvane::ExportMesh(data.df, past, data.source, out, log));
    EXPECT_EQ(out.opened, 0u);
    // The scene has 14 items, so index 14 is the first one past the end, and five refusals in one
    // log give five equal lines.
    EXPECT_EQ(log.lines, std::vector<std::string>(5, "! Item 14 is not in the list of the loaded datafile."));
}

// Two datafiles that give one id to different items: each mesh names the material of its own.
TEST(Converters, MaterialsResolveInTheDatafileValuePassed) {
    fixtures::MeshPlan plan;
    plan.vertexData = fixtures::Vertices40({{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}});
    plan.indices = {0, 1, 2};
    plan.submeshes = {{.vertexcount = 3, .firstindex = 0, .trianglecount = 1, .refslot = 0}};
    plan.refs = {0x20};
    auto datafile = [&](const std::string &material) {
        return fixtures::DatafileBytes(fixtures::HeadRecord(), {fixtures::MeshRecord("Box", 0x10, plan),
                                                                fixtures::MaterialRecord(material, 0x20, 0x30)});
    };
    Listed a(datafile("Stone")), b(datafile("Wood"));
    irvane::SilentDiagnostics quiet;
    irvane::MeshModel model;
    ASSERT_TRUE(irvane::ReadMesh(a.df, 0, a.source, model, quiet));
    EXPECT_EQ(model.submeshes.at(0).material, "Stone");
    // The model still holds Stone from the first read, so this also checks that a read replaces
    // the sub-meshes already there.
    ASSERT_TRUE(irvane::ReadMesh(b.df, 0, b.source, model, quiet));
    EXPECT_EQ(model.submeshes.at(0).material, "Wood");

    // A changed list is looked up anew; the first item of an id wins.
    a.df.items.pop_back();
    // The material was the last of two items, so id 0x20 must be gone even though the mesh read
    // above resolved it.
    EXPECT_EQ(a.df.items.FindId(0x20), -1);
    irvane::binentry &again = a.df.items.emplace_back();
    again.id = 0x10;
    // The new entry at index 1 repeats the id of Box at index 0.
    EXPECT_EQ(a.df.items.FindId(0x10), 0);
}

} // namespace
