// The datafile handles of the real plug-in, driven through the host's PluginDatafile: lists and
// files as the classic exports give them, previews against the PNG files the handles write,
// refusals, and several threads with handles of their own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "datafile_builder.h"
#include "dll_handler.h"
#include "forge_builder.h"
#include "mesh_builder.h"
#include "plugin_archive.h"
#include "plugin_datafile.h"
#include "test_files.h"
#include "texture_builder.h"
#include "real_plugin.h"

namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;
using testing_support::ReadFile;
using testing_support::TempDir;
using vorlen::HostFailure;
using vorlen::PluginDatafile;

const vorlen::DLL_record &Plugin() { return testing_support::RealPlugin(); }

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
    // One run for the whole datafile, as the window begins one for each command.
    Plugin().opBeginRun(nullptr, nullptr);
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

void PrintTo(const Rgba &image, std::ostream *os) {
    *os << image.width << "x" << image.height << ", " << image.pixels.size() << " bytes:";
    for (size_t i = 0; i < std::min<size_t>(image.pixels.size(), 32); ++i)
        *os << " " << int{image.pixels[i]};
}

Rgba Copy(const VorlenImage &image) {
    const size_t n = static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4;
    return Rgba{image.width, image.height, Bytes(image.rgba, image.rgba + n)};
}

std::string Quoted(const std::string &s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A PNG file as ImageMagick decodes it: its size from its header, its pixels RGBA from the top.
Rgba FromPng(const fs::path &png) {
    const Bytes file = ReadFile(png);
    const uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (file.size() < 24 || !std::equal(std::begin(signature), std::end(signature), file.begin())) {
        ADD_FAILURE() << png << " is no PNG file";
        return {};
    }
    auto be32 = [&](size_t at) {
        return static_cast<int32_t>(uint32_t{file[at]} << 24 | uint32_t{file[at + 1]} << 16 |
                                    uint32_t{file[at + 2]} << 8 | file[at + 3]);
    };
    const fs::path raw = fs::path(png).replace_extension(".rgba");
    const std::string command = "convert " + Quoted(png.string()) + " -depth 8 " + Quoted("rgba:" + raw.string());
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return Rgba{be32(16), be32(20), fs::exists(raw) ? ReadFile(raw) : Bytes()};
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

TEST(PluginDatafile, TexturePreviewsAreThePixelsOfTheirPngFiles) {
    Datafiles files;
    // Grey expands to opaque RGBA, and the first stored row is the top one.
    PluginDatafile mixed(Plugin(), files.mixed);
    const PluginDatafile::Preview grey = mixed.PreviewOf(IndexOf(mixed, "Tex_Grey"));
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->kind, VorlenPreviewTexture);
    EXPECT_EQ(grey->vertexCount, 0);
    Rgba expected{4, 2, {}};
    for (int y : {0, 1})
        for (int x = 0; x < 4; ++x)
            for (int c : {0, 0, 0, 1})
                expected.pixels.push_back(c ? 0xFF : static_cast<uint8_t>(10 * y + x));
    EXPECT_EQ(Copy(grey->image), expected);

#ifdef _WIN32
    GTEST_SKIP() << "ImageMagick decodes the PNG files where the tests run on Linux";
#endif
    // Every texture, and the mesh's images of the same textures, as a PNG decoder shows the files.
    struct Case {
        const std::string &datafile;
        const char *item;               // a texture, or the mesh whose images are listed
        std::vector<const char *> pngs; // the texture's PNG file, or one for each of the mesh's images
    };
    const Case cases[] = {
        {files.crate, "Tex_Crate_Wood", {"Tex_Crate_Wood"}},
        {files.crate, "Tex_Crate_Lid", {"Tex_Crate_Lid"}},
        {files.crate, "Tex_Crate_Normal", {"Tex_Crate_Normal"}},
        {files.crate, "Crate_Mesh", {"Tex_Crate_Wood", "Tex_Crate_Lid"}},
        {files.mixed, "Tex_Grey", {"Tex_Grey"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        const fs::path folder = files.dir.Path() / (std::string("png_") + c.item);
        fs::create_directories(folder);
        PluginDatafile d(Plugin(), c.datafile);
        const PluginDatafile::Preview p = d.PreviewOf(IndexOf(d, c.item));
        ASSERT_TRUE(p);
        std::vector<Rgba> previewed;
        if (p->kind == VorlenPreviewTexture) previewed.push_back(Copy(p->image));
        for (int32_t k = 0; k < p->imageCount; ++k)
            previewed.push_back(Copy(p->images[k]));
        ASSERT_EQ(previewed.size(), c.pngs.size());
        for (size_t k = 0; k < c.pngs.size(); ++k) {
            ASSERT_TRUE(d.Extract(IndexOf(d, c.pngs[k]), folder.string(), VorlenWritePng));
            EXPECT_EQ(previewed[k], FromPng(folder / (std::string(c.pngs[k]) + ".png"))) << c.pngs[k];
        }
    }
}

TEST(PluginDatafile, MeshPreviewHasTheCratesGeometryPartsAndDiffuseImagesEachOnce) {
    Datafiles files;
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
    // The materials' images are the previews of their textures.
    EXPECT_EQ(Copy(p->images[0]), Copy(d.PreviewOf(IndexOf(d, "Tex_Crate_Wood"))->image));
    EXPECT_EQ(Copy(p->images[1]), Copy(d.PreviewOf(IndexOf(d, "Tex_Crate_Lid"))->image));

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
        threads.emplace_back(
            [&, t] { got[t] = AllOf(datafiles[t % 2], files.dir.Path() / ("thread" + std::to_string(t))); });
    for (std::thread &t : threads)
        t.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(got[t], alone[t % 2]) << "thread " << t;
}

namespace {

// What a handle gives, however it was opened: its items, what each extraction writes into
// `folder`, and each preview's pictures and positions.
Everything EverythingOf(PluginDatafile &d, const fs::path &folder) {
    Everything all;
    fs::create_directories(folder);
    for (int32_t i = 0; i < d.Count(); ++i) {
        all.outcome.names.push_back(d.ItemAt(i).name);
        all.outcome.written.push_back(d.Extract(i, folder.string()));
        const PluginDatafile::Preview p = d.PreviewOf(i);
        if (!p) continue;
        if (p->kind == VorlenPreviewTexture) all.images.push_back(Copy(p->image));
        for (int32_t k = 0; k < p->imageCount; ++k)
            all.images.push_back(Copy(p->images[k]));
        if (p->kind == VorlenPreviewMesh)
            all.meshes.emplace_back(p->positions, p->positions + 3 * static_cast<size_t>(p->vertexCount));
    }
    all.outcome.files = FilesOf(folder);
    return all;
}

} // namespace

// An archive entry's datafile, decoded into memory, gives what the extracted file gives, and
// nothing is written beside the archive.
TEST(PluginDatafile, AnArchiveEntryInMemoryGivesWhatItsFileGives) {
    Datafiles files;
    forge_fixture::ArchivePlan plan;
    const std::pair<std::string, Bytes> entries[] = {
        {"crate.data", ReadFile(files.crate)}, {"mixed.data", ReadFile(files.mixed)}, {"notes.bin", Bytes(300, 0x41)}};
    for (const auto &[name, content] : entries) {
        forge_fixture::EntryPlan e;
        e.name = name;
        e.data.content = content;
        e.data.packing = forge_fixture::Packing::Lzo1x;
        plan.entries.push_back(e);
    }
    const fs::path game = files.dir.Path() / "game";
    fs::create_directories(game);
    const std::string archive = (game / "game.forge").string();
    testing_support::WriteFile(archive, forge_fixture::BuildForge(plan).bytes);

    for (int32_t entry : {0, 1}) {
        SCOPED_TRACE(entries[entry].first);
        const std::string datafile = entry == 0 ? files.crate : files.mixed;
        PluginDatafile fromFile(Plugin(), datafile);
        PluginDatafile fromEntry(Plugin(), archive, entry);
        ASSERT_TRUE(fromEntry.Opened());
        const std::string tag = std::to_string(entry);
        const Everything expected = EverythingOf(fromFile, files.dir.Path() / ("file" + tag));
        EXPECT_FALSE(expected.images.empty());
        EXPECT_EQ(EverythingOf(fromEntry, files.dir.Path() / ("entry" + tag)), expected);
    }
    EXPECT_EQ(fs::directory_iterator(game)->path().filename(), "game.forge");
    EXPECT_EQ(std::distance(fs::directory_iterator(game), fs::directory_iterator()), 1);

    // The texture's head gives its mip count and format; a mesh has neither.
    PluginDatafile mixed(Plugin(), archive, 1);
    const PluginDatafile::Preview grey = mixed.PreviewOf(IndexOf(mixed, "Tex_Grey"));
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->mipCount, 1);
    EXPECT_STREQ(grey->formatName, "GREY");
    PluginDatafile crate(Plugin(), archive, 0);
    const PluginDatafile::Preview wood = crate.PreviewOf(IndexOf(crate, "Tex_Crate_Wood"));
    ASSERT_TRUE(wood);
    EXPECT_STREQ(wood->formatName, "DXT1");
    const PluginDatafile::Preview mesh = crate.PreviewOf(IndexOf(crate, "Crate_Mesh"));
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->mipCount, 0);
    EXPECT_STREQ(mesh->formatName, "");

    // An entry that holds no datafile is taken as its file would be, and the lines say why; a
    // bad index or archive is the host's failure.
    std::vector<std::string> lines, fileLines;
    const PluginDatafile notes(Plugin(), archive, 2, [&](const std::string &l) { lines.push_back(l); });
    const std::string notesFile = files.dir / "notes.bin";
    testing_support::WriteFile(notesFile, entries[2].second);
    const PluginDatafile notesFromFile(Plugin(), notesFile, [&](const std::string &l) { fileLines.push_back(l); });
    EXPECT_EQ(notes.Opened(), notesFromFile.Opened());
    EXPECT_EQ(notes.Count(), notesFromFile.Count());
    EXPECT_EQ(notes.Count(), 0);
    EXPECT_GT(lines.size(), 1u) << "the line of the opening and the line of why";
    EXPECT_THROW(PluginDatafile(Plugin(), archive, 3), HostFailure);
    EXPECT_THROW(PluginDatafile(Plugin(), archive, -1), HostFailure);
    EXPECT_THROW(PluginDatafile(Plugin(), (game / "missing.forge").string(), 0), HostFailure);
    VorlenDatafile *none = reinterpret_cast<VorlenDatafile *>(1);
    EXPECT_EQ(Plugin().opArchiveOpenEntry(nullptr, 0, nullptr, nullptr, &none), VorlenBadCall);
    EXPECT_EQ(none, nullptr);
}

TEST(PluginDatafile, AnEntryExtractedWithItsDatafileKeptWritesWhatExtractWritesAndListsWhatItsFileLists) {
    Datafiles files;
    forge_fixture::ArchivePlan plan;
    // Over the 64 MiB the extraction keeps: a datafile of one long record of an unknown type.
    const Bytes big = fixtures::DatafileBytes(fixtures::HeadRecord(),
                                              {fixtures::Record(0x12345678, "Long", 0x600, Bytes((64u << 20) + 1, 7))});
    const std::pair<std::string, Bytes> entries[] = {{"crate.data", ReadFile(files.crate)},
                                                     {"mixed.data", ReadFile(files.mixed)},
                                                     {"notes.bin", Bytes(300, 0x41)},
                                                     {"big.data", big}};
    for (const auto &[name, content] : entries) {
        forge_fixture::EntryPlan e;
        e.name = name;
        e.data.content = content;
        e.data.packing = forge_fixture::Packing::Lzo1x;
        plan.entries.push_back(e);
    }
    const std::string archivePath = files.dir / "game.forge";
    testing_support::WriteFile(archivePath, forge_fixture::BuildForge(plan).bytes);
    ASSERT_TRUE(vorlen::PluginArchive::ExtractOpenOffered(Plugin()));

    std::vector<std::string> lines, keptLines;
    vorlen::PluginArchive plain(Plugin(), archivePath, [&](const std::string &l) { lines.push_back(l); });
    vorlen::PluginArchive keeping(Plugin(), archivePath, [&](const std::string &l) { keptLines.push_back(l); });
    ASSERT_TRUE(plain.ReportOutcomes());
    ASSERT_TRUE(keeping.ReportOutcomes());
    for (int32_t entry = 0; entry < 4; ++entry) {
        SCOPED_TRACE(entries[entry].first);
        const fs::path one = files.dir.Path() / ("extract" + std::to_string(entry));
        const fs::path two = files.dir.Path() / ("kept" + std::to_string(entry));
        fs::create_directories(one);
        fs::create_directories(two);
        lines.clear();
        keptLines.clear();
        std::optional<PluginDatafile> datafile;
        EXPECT_TRUE(plain.Extract(entry, one.string()));
        EXPECT_TRUE(keeping.ExtractOpen(entry, two.string(), 0, datafile));
        EXPECT_EQ(FilesOf(two), FilesOf(one));
        EXPECT_EQ(keptLines, lines);
        ASSERT_EQ(keeping.Outcomes().size(), plain.Outcomes().size());
        for (size_t k = 0; k < plain.Outcomes().size(); ++k) {
            const vorlen::PluginOutcome &a = plain.Outcomes()[k], &b = keeping.Outcomes()[k];
            EXPECT_EQ(std::tie(b.refusal, b.kind, b.path, b.size, b.xxh64, b.index),
                      std::tie(a.refusal, a.kind, a.path, a.size, a.xxh64, a.index));
        }
        const std::string written = (two / entries[entry].first).string();
        ASSERT_TRUE(fs::exists(written));
        if (entry >= 2) {
            // Bytes that hold no datafile, and a datafile over the budget, are written but not kept.
            EXPECT_FALSE(datafile);
            continue;
        }
        ASSERT_TRUE(datafile && datafile->Opened());
        PluginDatafile fromFile(Plugin(), written);
        const Everything expected = EverythingOf(fromFile, files.dir.Path() / ("file" + std::to_string(entry)));
        EXPECT_FALSE(expected.outcome.names.empty());
        EXPECT_EQ(EverythingOf(*datafile, files.dir.Path() / ("memory" + std::to_string(entry))), expected);
    }
    // The big datafile is one, opened from its file.
    const PluginDatafile bigFromFile(Plugin(), (files.dir.Path() / "kept3" / "big.data").string());
    ASSERT_EQ(bigFromFile.Count(), 1);
    EXPECT_EQ(bigFromFile.ItemAt(0).name, "Long");

    // A dump is written as Extract writes it, and keeps nothing; a bad call makes no handle.
    std::optional<PluginDatafile> datafile;
    const fs::path dumped = files.dir.Path() / "dumped";
    fs::create_directories(dumped);
    EXPECT_TRUE(keeping.ExtractOpen(0, dumped.string(), VorlenExtractDump, datafile));
    EXPECT_FALSE(datafile);
    EXPECT_EQ(FilesOf(dumped).size(), 1u);
    EXPECT_THROW(keeping.ExtractOpen(4, dumped.string(), 0, datafile), HostFailure);
    EXPECT_THROW(keeping.ExtractOpen(0, dumped.string(), 0x100, datafile), HostFailure);
    EXPECT_FALSE(datafile);
    VorlenDatafile *none = reinterpret_cast<VorlenDatafile *>(1);
    EXPECT_EQ(Plugin().opArchiveExtractOpen(nullptr, 0, "", 0, nullptr, nullptr, &none), VorlenBadCall);
    EXPECT_EQ(none, nullptr);
}

// The kept bytes of entry after entry are decoded into buffers used before: a datafile handle
// kept open while others come and go still reads its own entry, and a damaged entry fails as
// Extract fails it, with the same lines and refusal.
TEST(PluginDatafile, KeptDatafilesReadTheirOwnEntryWhileOthersComeAndGoAndADamagedOneFailsAsExtractDoes) {
    Datafiles files;
    forge_fixture::ArchivePlan plan;
    const std::pair<std::string, std::string> entries[] = {
        {"crate.data", files.crate}, {"mixed.data", files.mixed}, {"crate.data", files.crate}, {"cut.data", files.mixed}};
    for (const auto &[name, path] : entries) {
        forge_fixture::EntryPlan e;
        e.name = name;
        e.data.content = ReadFile(path);
        e.data.packing = forge_fixture::Packing::Lzo1x;
        plan.entries.push_back(e);
    }
    forge_fixture::Forge forge = forge_fixture::BuildForge(plan);
    // The last entry's first block, which decodes to a full block, is cut to nothing useful.
    const forge_fixture::EntryLayout &cut = forge.entries[3];
    ASSERT_GT(cut.dataPacked[0], 8);
    std::fill_n(forge.bytes.begin() + static_cast<std::ptrdiff_t>(cut.dataBlocksAt + 4), 8, uint8_t{0xFF});
    const std::string archivePath = files.dir / "game.forge";
    testing_support::WriteFile(archivePath, forge.bytes);

    PluginDatafile crateFile(Plugin(), files.crate), mixedFile(Plugin(), files.mixed);
    const Everything crate = EverythingOf(crateFile, files.dir.Path() / "crate");
    const Everything mixed = EverythingOf(mixedFile, files.dir.Path() / "mixed");
    vorlen::PluginArchive keeping(Plugin(), archivePath);
    auto extract = [&](int32_t entry, std::optional<PluginDatafile> &datafile) {
        const fs::path folder = files.dir.Path() / ("kept" + std::to_string(entry));
        fs::create_directories(folder);
        EXPECT_TRUE(keeping.ExtractOpen(entry, folder.string(), 0, datafile));
        ASSERT_TRUE(datafile && datafile->Opened());
    };
    std::optional<PluginDatafile> first, second, third;
    extract(0, first);
    extract(1, second);
    EXPECT_EQ(EverythingOf(*first, files.dir.Path() / "first"), crate);
    first.reset();
    extract(2, third); // takes the buffer the first one gave back
    EXPECT_EQ(EverythingOf(*second, files.dir.Path() / "second"), mixed);
    EXPECT_EQ(EverythingOf(*third, files.dir.Path() / "third"), crate);

    std::vector<std::string> lines, keptLines;
    vorlen::PluginArchive plain(Plugin(), archivePath, [&](const std::string &l) { lines.push_back(l); });
    vorlen::PluginArchive damaged(Plugin(), archivePath, [&](const std::string &l) { keptLines.push_back(l); });
    ASSERT_TRUE(plain.ReportOutcomes());
    ASSERT_TRUE(damaged.ReportOutcomes());
    const fs::path one = files.dir.Path() / "plain", two = files.dir.Path() / "damaged";
    fs::create_directories(one);
    fs::create_directories(two);
    std::optional<PluginDatafile> none;
    EXPECT_FALSE(plain.Extract(3, one.string()));
    EXPECT_FALSE(damaged.ExtractOpen(3, two.string(), 0, none));
    EXPECT_FALSE(none);
    EXPECT_EQ(keptLines, lines);
    ASSERT_EQ(damaged.Outcomes().size(), plain.Outcomes().size());
    ASSERT_FALSE(plain.Outcomes().empty());
    EXPECT_EQ(damaged.Outcomes().back().refusal, VorlenRefusedDamaged);
    EXPECT_EQ(damaged.Outcomes().back().text, plain.Outcomes().back().text);
    EXPECT_TRUE(FilesOf(two).empty());
}

namespace {

// Random pixel data: blocks of DXT1 or DXT5, or grey bytes.
Bytes RandomBytes(size_t count, uint32_t seed) {
    Bytes out(count);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t &b : out) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = static_cast<uint8_t>(x >> 8);
    }
    return out;
}

// Bytes of a DDS level of this size: whole 4 by 4 blocks, at least one each way, or a byte a
// pixel for grey (blockSize 0).
uint64_t DdsLevelBytes(uint32_t width, uint32_t height, uint32_t blockSize) {
    if (blockSize == 0) return uint64_t{width} * height;
    return uint64_t{std::max(1u, (width + 3) / 4)} * std::max(1u, (height + 3) / 4) * blockSize;
}

// Mip level `level` of a DDS file, as ImageMagick decodes that level alone: the file's header
// with the level's size and one level, over the level's bytes where the DDS layout puts them.
Rgba LevelOfDds(const fs::path &dds, uint32_t level, uint32_t blockSize) {
    const Bytes file = ReadFile(dds);
    if (file.size() < 128) {
        ADD_FAILURE() << dds << " has no whole header";
        return {};
    }
    auto u32 = [&](size_t at) {
        return uint32_t{file[at]} | uint32_t{file[at + 1]} << 8 | uint32_t{file[at + 2]} << 16 |
               uint32_t{file[at + 3]} << 24;
    };
    uint32_t w = u32(16), h = u32(12);
    uint64_t at = 128;
    for (uint32_t n = 0; n < level; ++n) {
        at += DdsLevelBytes(w, h, blockSize);
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    const uint64_t size = DdsLevelBytes(w, h, blockSize);
    if (at + size > file.size()) {
        ADD_FAILURE() << dds << " does not hold level " << level;
        return {};
    }
    Bytes one(128 + static_cast<size_t>(size));
    std::copy_n(file.begin(), 128, one.begin());
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), size, one.begin() + 128);
    auto put = [&](size_t where, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            one[where + k] = static_cast<uint8_t>(v >> (8 * k));
    };
    put(12, h);
    put(16, w);
    put(20, static_cast<uint32_t>(size));
    put(28, 1);
    const fs::path single = fs::path(dds).replace_extension(".level" + std::to_string(level) + ".dds");
    const fs::path raw = fs::path(single).replace_extension(".rgba");
    testing_support::WriteFile(single.string(), one);
    const std::string command = "convert " + Quoted(single.string()) + " -depth 8 " + Quoted("rgba:" + raw.string());
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return Rgba{static_cast<int32_t>(w), static_cast<int32_t>(h), fs::exists(raw) ? ReadFile(raw) : Bytes()};
}

int LargestDifference(const Rgba &a, const Rgba &b) {
    int most = a.pixels.size() == b.pixels.size() ? 0 : 256;
    for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i)
        most = std::max(most, std::abs(a.pixels[i] - b.pixels[i]));
    return most;
}

struct LevelTexture {
    const char *name;
    uint32_t width, height, formatcode, kindcode, mipcount, blockSize; // blockSize 0: grey
};

// Full chains of levels: 16 by 8 DXT1 down to 1 by 1, 8 by 8 DXT5, 8 by 4 grey.
constexpr LevelTexture kLevelTextures[] = {
    {"Tex_Dxt1", 16, 8, 1, 0, 5, 8},
    {"Tex_Dxt5", 8, 8, 5, 0, 4, 16},
    {"Tex_Grey", 8, 4, 7, 3, 4, 0},
};

// The textures above, with the data of every level; one stating three levels and holding the top
// alone; one whose levels lie past what 64 bits count; and a string package.
Bytes LevelDatafile() {
    std::vector<fixtures::DataRecord> records;
    uint32_t id = 0x600;
    for (const LevelTexture &t : kLevelTextures) {
        fixtures::TextureSpec spec;
        spec.width = t.width;
        spec.height = t.height;
        spec.formatcode = t.formatcode;
        spec.kindcode = t.kindcode;
        spec.mipcount = t.mipcount;
        uint64_t bytes = 0;
        for (uint32_t n = 0, w = t.width, h = t.height; n < t.mipcount;
             ++n, w = std::max(1u, w / 2), h = std::max(1u, h / 2))
            bytes += DdsLevelBytes(w, h, t.blockSize);
        spec.pixels = RandomBytes(static_cast<size_t>(bytes), id);
        records.push_back(fixtures::TextureRecord(t.name, spec, id++));
    }
    fixtures::TextureSpec topOnly;
    topOnly.width = topOnly.height = 8;
    topOnly.mipcount = 3;
    topOnly.pixels = RandomBytes(4 * 8, 9);
    records.push_back(fixtures::TextureRecord("Tex_TopOnly", topOnly, id++));
    fixtures::TextureSpec vast;
    vast.width = vast.height = 0xFFFFFFFF;
    vast.formatcode = 5;
    vast.mipcount = 40;
    vast.pixels = RandomBytes(64, 10);
    records.push_back(fixtures::TextureRecord("Tex_Vast", vast, id++));
    records.push_back(fixtures::Record(0x6E3C9C6F, "Strings", id++, fixtures::StringPackagePayload({{7, u"seven"}})));
    return fixtures::DatafileBytes(fixtures::HeadRecord(), records);
}

} // namespace

TEST(PluginDatafile, MipLevelsAreImageMagicksReadingOfTheLevelsOfTheDdsFile) {
#ifdef _WIN32
    GTEST_SKIP() << "ImageMagick decodes the DDS files where the tests run on Linux";
#endif
    TempDir dir;
    const std::string path = dir / "levels.data";
    testing_support::WriteFile(path, LevelDatafile());
    PluginDatafile d(Plugin(), path);
    ASSERT_TRUE(PluginDatafile::LevelsOffered(Plugin()));
    for (const LevelTexture &t : kLevelTextures) {
        SCOPED_TRACE(t.name);
        const int32_t index = IndexOf(d, t.name);
        ASSERT_TRUE(d.Extract(index, dir.Path().string()));
        for (uint32_t level = 0; level < t.mipcount; ++level) {
            SCOPED_TRACE(level);
            const PluginDatafile::Preview p = d.PreviewOf(index, static_cast<int32_t>(level));
            ASSERT_TRUE(p);
            EXPECT_EQ(p->mipCount, static_cast<int32_t>(t.mipcount));
            const Rgba expected = LevelOfDds(dir.Path() / (std::string(t.name) + ".dds"), level, t.blockSize);
            const Rgba shown = Copy(p->image);
            EXPECT_EQ(shown.width, expected.width);
            EXPECT_EQ(shown.height, expected.height);
            // The palette's thirds of a DXT block may round one apart from ImageMagick's.
            EXPECT_LE(LargestDifference(shown, expected), 1) << testing::PrintToString(shown) << "\n"
                                                             << testing::PrintToString(expected);
        }
        // Level 0 is the preview of the texture.
        EXPECT_EQ(Copy(d.PreviewOf(index, 0)->image), Copy(d.PreviewOf(index)->image));
    }
}

TEST(PluginDatafile, AMipLevelTheTextureLacksIsRefusedOrShownBlank) {
    TempDir dir;
    const std::string path = dir / "levels.data";
    testing_support::WriteFile(path, LevelDatafile());
    std::vector<std::string> lines;
    PluginDatafile d(Plugin(), path, [&](const std::string &line) { lines.push_back(line); });
    // Bad calls: below 0, at the mip count, a level of what is no texture.
    const std::pair<const char *, int32_t> bad[] = {{"Tex_Dxt1", -1}, {"Tex_Dxt1", 5}, {"Tex_Grey", 4}, {"Strings", 1}};
    for (const auto &[name, level] : bad)
        EXPECT_THROW(d.PreviewOf(IndexOf(d, name), level), HostFailure) << name << " " << level;
    lines.clear();
    EXPECT_EQ(d.PreviewOf(IndexOf(d, "Strings"), 0), nullptr);
    EXPECT_THAT(lines, testing::Contains(testing::StartsWith("- Strings is String package")));

    // A level the record does not hold is blank as zero bytes decode (opaque black in DXT1),
    // after a line that says so.
    lines.clear();
    const PluginDatafile::Preview blank = d.PreviewOf(IndexOf(d, "Tex_TopOnly"), 2);
    ASSERT_TRUE(blank);
    Rgba black{2, 2, {}};
    for (int k = 0; k < 4; ++k)
        black.pixels.insert(black.pixels.end(), {0, 0, 0, 0xFF});
    EXPECT_EQ(Copy(blank->image), black);
    EXPECT_THAT(lines, testing::ElementsAre("- The pixel data of Tex_TopOnly holds 0 of the 8 bytes of mip level 2; "
                                            "the rest is shown blank."));
    // Past 64 bits: refused with the reason, the top level too large for the preview; a level
    // past the 32 a 32-bit side allows is not one the texture has.
    EXPECT_THROW(d.PreviewOf(IndexOf(d, "Tex_Vast"), 32), HostFailure);
    for (int32_t level : {0, 31}) {
        lines.clear();
        EXPECT_EQ(d.PreviewOf(IndexOf(d, "Tex_Vast"), level), nullptr) << level;
        ASSERT_EQ(lines.size(), 2u) << level;
        EXPECT_EQ(lines[0], "- The texture Tex_Vast states 40 mip levels; a 4294967295x4294967295 texture has at "
                            "most 32, and only those are taken.");
        EXPECT_EQ(lines[1].rfind("! ", 0), 0u) << lines[1];
    }

    // A plug-in without the call previews the top level through the old one, and no other.
    vorlen::DLL_record older = Plugin();
    older.opDatafilePreviewLevel = nullptr;
    EXPECT_FALSE(PluginDatafile::LevelsOffered(older));
    PluginDatafile old(older, path);
    const int32_t dxt5 = IndexOf(old, "Tex_Dxt5");
    EXPECT_EQ(Copy(old.PreviewOf(dxt5, 0)->image), Copy(d.PreviewOf(dxt5, 0)->image));
    EXPECT_THROW(old.PreviewOf(dxt5, 1), HostFailure);

    // The raw call refuses a null place and hands out nothing with a bad level.
    VorlenPreview *preview = reinterpret_cast<VorlenPreview *>(1);
    EXPECT_EQ(Plugin().opDatafilePreviewLevel(nullptr, 0, 0, &preview), VorlenBadCall);
    EXPECT_EQ(preview, nullptr);
}
