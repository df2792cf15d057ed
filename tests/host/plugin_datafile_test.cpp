// The datafile handles of the real plug-in, driven through the host's PluginDatafile: lists and
// files as the classic exports give them, previews against the TGA files of the classic mesh
// export, refusals, and several threads with handles of their own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "datafile_builder.h"
#include "dll_handler.h"
#include "mesh_builder.h"
#include "plugin_datafile.h"
#include "test_files.h"
#include "texture_builder.h"

namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;
using testing_support::ReadFile;
using testing_support::TempDir;
using vorlen::HostFailure;
using vorlen::PluginDatafile;

const vorlen::DLL_record &Plugin() {
    static const vorlen::DLL_record record = [] {
        static vorlen::TDLLhandler registry;
        std::string selector, filter;
        if (!registry.LoadPlugin(IRVANE_PATH, selector, filter, nullptr, 0))
            throw std::runtime_error("cannot load the plug-in");
        vorlen::DLL_record r;
        registry.CurrentPlugin(r);
        return r;
    }();
    return record;
}

// A 4 by 2 grey texture whose stored pixels are 10 * row + column, stored row 0 first.
Bytes GreyPixels() {
    Bytes p;
    for (uint8_t y = 0; y < 2; ++y)
        for (uint8_t x = 0; x < 4; ++x)
            p.push_back(static_cast<uint8_t>(10 * y + x));
    return p;
}

// Items of the kinds the crate lacks: a grey texture, a string package, an unknown type, and a
// texture too short for its head.
Bytes MixedDatafile() {
    fixtures::TextureSpec grey;
    grey.width = 4;
    grey.height = 2;
    grey.formatcode = 7;
    grey.kindcode = 3;
    grey.pixels = GreyPixels();
    return fixtures::DatafileBytes(
        fixtures::HeadRecord(),
        {fixtures::TextureRecord("Tex_Grey", grey, 0x500),
         fixtures::Record(0x6E3C9C6F, "Strings", 0x501, fixtures::StringPackagePayload({{7, u"seven"}, {8, u"eight"}})),
         fixtures::Record(0x12345678, "Odd", 0x502, Bytes(40, 0xAB)),
         fixtures::Record(fixtures::kTextureType, "Tex_Short", 0x503, Bytes(20, 1))});
}

struct Datafiles {
    TempDir dir;
    std::string crate = dir / "crate.data";
    std::string mixed = dir / "mixed.data";
    Datafiles() {
        testing_support::WriteFile(crate, fixtures::CrateDatafile());
        testing_support::WriteFile(mixed, MixedDatafile());
    }
};

std::map<std::string, Bytes> FilesOf(const fs::path &folder) {
    std::map<std::string, Bytes> files;
    for (const auto &e : fs::directory_iterator(folder))
        files[e.path().filename().string()] = ReadFile(e.path());
    return files;
}

// What the classic exports give for every item: listed names, results and files.
struct Outcome {
    std::vector<std::string> names;
    std::vector<bool> written;
    std::map<std::string, Bytes> files;
    bool operator==(const Outcome &) const = default;
};

Outcome Classic(const std::string &datafile, const fs::path &folder, bool dump) {
    Outcome out;
    fs::create_directories(folder);
    testing_support::WorkingFolder cwd(folder);
    static std::vector<std::string> *names;
    names = &out.names;
    ItemCallback report = [](const char *line) { names->push_back(line); };
    EXPECT_TRUE(Plugin().opDataLoad(datafile.c_str(), &report, 0));
    for (int32_t i = 0; i < static_cast<int32_t>(out.names.size()); ++i)
        out.written.push_back(Plugin().opDataExtract(i, dump ? 1 : 0) != 0);
    // The classic exports write the texture set dump beside the datafile; a handle writes it into
    // the folder it was given, with the rest.
    const fs::path dumpFile = fs::path(datafile).parent_path() / (fs::path(datafile).stem().string() + "dump.txt");
    if (fs::exists(dumpFile)) fs::rename(dumpFile, folder / dumpFile.filename());
    out.files = FilesOf(folder);
    return out;
}

Outcome Handles(const std::string &datafile, const fs::path &folder, bool dump) {
    Outcome out;
    fs::create_directories(folder);
    PluginDatafile d(Plugin(), datafile);
    EXPECT_TRUE(d.Opened());
    for (int32_t i = 0; i < d.Count(); ++i) {
        out.names.push_back(d.ItemAt(i).name);
        out.written.push_back(d.Extract(i, folder.string(), dump ? VorlenExtractDump : 0));
    }
    out.files = FilesOf(folder);
    return out;
}

int32_t IndexOf(PluginDatafile &d, const std::string &name) {
    for (int32_t i = 0; i < d.Count(); ++i)
        if (d.ItemAt(i).name == name) return i;
    throw std::runtime_error("no item " + name);
}

struct Rgba {
    int32_t width = 0, height = 0;
    Bytes pixels;
    bool operator==(const Rgba &) const = default;
};

Rgba Copy(const VorlenImage &image) {
    const size_t n = static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4;
    return Rgba{image.width, image.height, Bytes(image.rgba, image.rgba + n)};
}

// A 32-bit TGA file of the classic export (lower-left origin, BGRA) as RGBA rows from the top.
Rgba FromTga(const Bytes &tga) {
    EXPECT_GE(tga.size(), 18u);
    EXPECT_EQ(tga[16], 32);
    Rgba image{tga[12] | tga[13] << 8, tga[14] | tga[15] << 8, {}};
    const size_t w = static_cast<size_t>(image.width), h = static_cast<size_t>(image.height);
    EXPECT_EQ(tga.size(), 18 + w * h * 4);
    image.pixels.resize(w * h * 4);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            const uint8_t *src = &tga[18 + ((h - 1 - y) * w + x) * 4];
            uint8_t *dst = &image.pixels[(y * w + x) * 4];
            dst[0] = src[2], dst[1] = src[1], dst[2] = src[0], dst[3] = src[3];
        }
    return image;
}

// Everything a handle gives for a datafile: the outcome of extracting it all, and each preview.
struct Everything {
    Outcome outcome;
    std::vector<Rgba> images;
    std::vector<std::vector<float>> meshes;
    bool operator==(const Everything &) const = default;
};

Everything AllOf(const std::string &datafile, const fs::path &folder) {
    Everything all;
    all.outcome = Handles(datafile, folder, false);
    PluginDatafile d(Plugin(), datafile);
    for (int32_t i = 0; i < d.Count(); ++i) {
        const PluginDatafile::Preview p = d.PreviewOf(i);
        if (!p) continue;
        if (p->kind == VorlenPreviewTexture) all.images.push_back(Copy(p->image));
        for (int32_t k = 0; k < p->imageCount; ++k)
            all.images.push_back(Copy(p->images[k]));
        if (p->kind == VorlenPreviewMesh)
            all.meshes.emplace_back(p->positions, p->positions + 3 * static_cast<size_t>(p->vertexCount));
    }
    return all;
}

} // namespace

TEST(PluginDatafile, ListsAndExtractsAsTheClassicExportsDo) {
    Datafiles files;
    for (const std::string &datafile : {files.crate, files.mixed})
        for (bool dump : {false, true}) {
            SCOPED_TRACE(datafile + (dump ? " dumped" : ""));
            const std::string tag = fs::path(datafile).stem().string() + (dump ? "_dump" : "");
            const Outcome classic = Classic(datafile, files.dir.Path() / ("classic_" + tag), dump);
            const Outcome handles = Handles(datafile, files.dir.Path() / ("handle_" + tag), dump);
            EXPECT_FALSE(classic.files.empty());
            EXPECT_EQ(handles, classic);
        }
}

TEST(PluginDatafile, TexturePreviewsAreTheTopLevelFromTheTopAsTheMeshExportsTgaFiles) {
    Datafiles files;
    const Outcome classic = Classic(files.crate, files.dir.Path() / "classic", false);
    PluginDatafile d(Plugin(), files.crate);
    for (const std::string name : {"Tex_Crate_Wood", "Tex_Crate_Lid", "Tex_Crate_Normal"}) {
        SCOPED_TRACE(name);
        const PluginDatafile::Preview p = d.PreviewOf(IndexOf(d, name));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->kind, VorlenPreviewTexture);
        EXPECT_EQ(p->vertexCount, 0);
        ASSERT_TRUE(classic.files.contains(name + ".tga"));
        EXPECT_EQ(Copy(p->image), FromTga(classic.files.at(name + ".tga")));
    }

    // Grey expands to opaque RGBA, and the last stored row is the top one.
    PluginDatafile mixed(Plugin(), files.mixed);
    const PluginDatafile::Preview grey = mixed.PreviewOf(IndexOf(mixed, "Tex_Grey"));
    ASSERT_TRUE(grey);
    Rgba expected{4, 2, {}};
    for (int y : {1, 0})
        for (int x = 0; x < 4; ++x)
            for (int c : {0, 0, 0, 1})
                expected.pixels.push_back(c ? 0xFF : static_cast<uint8_t>(10 * y + x));
    EXPECT_EQ(Copy(grey->image), expected);
}

TEST(PluginDatafile, MeshPreviewHasTheCratesGeometryPartsAndDiffuseImagesEachOnce) {
    Datafiles files;
    const Outcome classic = Classic(files.crate, files.dir.Path() / "classic", false);
    PluginDatafile d(Plugin(), files.crate);
    const PluginDatafile::Preview p = d.PreviewOf(IndexOf(d, "Crate_Mesh"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->kind, VorlenPreviewMesh);
    EXPECT_EQ(p->image.width, 0);
    ASSERT_EQ(p->vertexCount, 24);
    ASSERT_EQ(p->triangleCount, 12);
    ASSERT_NE(p->texcoords, nullptr);
    for (int32_t k = 0; k < 3 * p->triangleCount; ++k)
        EXPECT_LT(p->triangles[k], 24u);
    // Every vertex on the crate's surface, 0.4 from its centre along some axis.
    for (int32_t v = 0; v < p->vertexCount; ++v) {
        float most = 0;
        for (int k = 0; k < 3; ++k)
            most = std::max(most, std::abs(p->positions[3 * v + k]));
        EXPECT_FLOAT_EQ(most, 0.4f);
    }
    ASSERT_EQ(p->partCount, 2);
    EXPECT_EQ(p->parts[0].firstTriangle, 0);
    EXPECT_EQ(p->parts[0].triangleCount, 8);
    EXPECT_EQ(p->parts[1].firstTriangle, 8);
    EXPECT_EQ(p->parts[1].triangleCount, 4);
    ASSERT_EQ(p->imageCount, 2);
    ASSERT_EQ(p->parts[0].image, 0);
    ASSERT_EQ(p->parts[1].image, 1);
    EXPECT_EQ(Copy(p->images[0]), FromTga(classic.files.at("Tex_Crate_Wood.tga")));
    EXPECT_EQ(Copy(p->images[1]), FromTga(classic.files.at("Tex_Crate_Lid.tga")));

    // The preview outlives its handle.
    PluginDatafile::Preview kept = d.PreviewOf(IndexOf(d, "Crate_Mesh"));
    d = PluginDatafile(Plugin(), files.mixed);
    EXPECT_EQ(Copy(kept->images[1]), Copy(p->images[1]));
}

TEST(PluginDatafile, RefusesWhatItDoesNotOfferAndGivesNoPreviewOfOtherKinds) {
    Datafiles files;
    std::vector<std::string> lines;
    PluginDatafile d(Plugin(), files.mixed, [&](const std::string &line) { lines.push_back(line); });
    ASSERT_TRUE(d.Opened());
    for (const std::string name : {"Strings", "Odd", "Tex_Short"}) {
        SCOPED_TRACE(name);
        lines.clear();
        EXPECT_EQ(d.PreviewOf(IndexOf(d, name)), nullptr);
        EXPECT_FALSE(lines.empty());
    }
    const fs::path out = files.dir.Path() / "out";
    fs::create_directories(out);
    for (uint32_t flags : {uint32_t{0x400}, uint32_t{0x8000} | VorlenWritePng})
        EXPECT_THROW(d.Extract(0, out.string(), flags), HostFailure) << flags;
    EXPECT_TRUE(fs::is_empty(out));
    EXPECT_THROW(d.ItemAt(d.Count()), HostFailure);
    EXPECT_THROW(d.PreviewOf(-1), HostFailure);

    // The raw calls: null handles and places are bad calls, never a crash.
    const vorlen::DLL_record &plugin = Plugin();
    VorlenPreview *preview = reinterpret_cast<VorlenPreview *>(1);
    EXPECT_EQ(plugin.opDatafilePreview(nullptr, 0, &preview), VorlenBadCall);
    EXPECT_EQ(preview, nullptr);
    EXPECT_EQ(plugin.opDatafileOpen(files.crate.c_str(), nullptr, nullptr, nullptr), VorlenBadCall);
    EXPECT_STRNE(plugin.opDatafileError(nullptr), "");
    plugin.opPreviewFree(nullptr);
    plugin.opDatafileClose(nullptr);

    // Too short for a record: no items, and opened as the classic load takes it; a missing
    // file: a failure.
    const std::string junk = files.dir / "junk.data";
    testing_support::WriteFile(junk, Bytes(7, 0));
    ItemCallback ignore = [](const char *) {};
    const PluginDatafile short_(plugin, junk);
    EXPECT_EQ(short_.Opened(), plugin.opDataLoad(junk.c_str(), &ignore, 0) != 0);
    EXPECT_EQ(short_.Count(), 0);
    EXPECT_THROW(PluginDatafile(plugin, files.dir / "missing.data"), HostFailure);
}

TEST(PluginDatafile, ThreadsWithHandlesOfTheirOwnGiveWhatOneThreadGives) {
    Datafiles files;
    const std::vector<std::string> datafiles = {files.crate, files.mixed};
    std::vector<Everything> alone;
    for (size_t k = 0; k < datafiles.size(); ++k)
        alone.push_back(AllOf(datafiles[k], files.dir.Path() / ("alone" + std::to_string(k))));
    ASSERT_FALSE(alone[0].meshes.empty());

    constexpr int kThreads = 6;
    std::vector<Everything> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            got[t] = AllOf(datafiles[t % 2], files.dir.Path() / ("thread" + std::to_string(t)));
        });
    for (std::thread &t : threads)
        t.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(got[t], alone[t % 2]) << "thread " << t;
}
