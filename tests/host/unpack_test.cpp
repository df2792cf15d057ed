// The whole-game unpack with the real plug-in, in-process: the tree it writes against each
// archive and datafile extracted on its own, the manifest against the files, damaged archives
// among good ones, name collisions, and a rerun after an interrupted run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

#include "datafile_builder.h"
#include "dll_handler.h"
#include "forge_builder.h"
#include "game_builder.h"
#include "manifest.h"
#include "plugin_archive.h"
#include "plugin_datafile.h"
#include "test_files.h"
#include "temp_names.h"
#include "unpack.h"
#include "xxh64.h"
#include "real_plugin.h"
#include "file_tree.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Differences;
using testing_support::TempDir;
using testing_support::Tree;
using testing_support::TreeOf;

// The one-by-one extraction uses the first element, so the list must not be empty.
const std::vector<vorlen::DLL_record> &Plugins() { return testing_support::RealPlugins(); }

// A macro and not a function, so that a failure is reported at the line of the test using it.
// Comparing with an empty list makes the message print the differences themselves.
#define EXPECT_SAME_TREE(a, b) EXPECT_EQ(Differences(a, b), std::vector<std::string>())

// Works on its own copy, so the caller's tree keeps its manifest. Extraction file by file writes
// no manifest, and the comparison with it needs this entry gone.
Tree WithoutManifest(Tree tree) {
    tree.erase(vorlen::kManifestName);
    return tree;
}

vorlen::UnpackSummary Unpack(const fs::path &game, const fs::path &out, int threads,
                             std::vector<std::string> paths = {},
                             const std::vector<vorlen::DLL_record> &plugins = Plugins()) {
    vorlen::UnpackOptions options;
    if (paths.empty()) paths.push_back(game.string());
    options.paths = paths;
    options.out = out.string();
    options.threads = threads;
    return vorlen::Unpack(plugins, options);
}

// What extracting each archive by itself into a folder named after it gives, and each datafile
// among its entries converted by itself into a folder beside it.
Tree ExtractedOneByOne(const fs::path &game, const std::vector<std::string> &archives, const fs::path &into) {
    for (const std::string &rel : archives) {
        // "DataPC/X.forge" goes to "DataPC/X" under `into`: the subfolder is kept and the
        // extension dropped. This must match the layout the unpack uses, or the trees differ
        // everywhere.
        const fs::path folder = into / fs::path(rel).parent_path() / fs::path(rel).stem();
        fs::create_directories(folder);
        vorlen::PluginArchive archive(Plugins()[0], (game / rel).string());
        for (int32_t i = 0; i < archive.Count(); ++i)
            archive.Extract(i, folder.string());
        for (const auto &e : fs::directory_iterator(folder)) {
            vorlen::PluginDatafile df(Plugins()[0], e.path().string());
            // An entry that does not open as a datafile stays a plain file and gets no resource
            // folder.
            if (!df.Opened()) continue;
            // The suffix is added to the full name, extension included: "Twice.data" gets
            // "Twice.data.d".
            const fs::path resources = e.path().string() + ".d";
            fs::create_directories(resources);
            for (int32_t i = 0; i < df.Count(); ++i)
                df.Extract(i, resources.string());
        }
    }
    return TreeOf(into);
}

// The manifest names every file of the tree once, with its size and checksum.
void ExpectManifestMatches(const fs::path &out) {
    std::optional<vorlen::Manifest> m = vorlen::ReadManifest((out / vorlen::kManifestName).string());
    // A failed ASSERT leaves this helper only; the calling test goes on.
    ASSERT_TRUE(m);
    std::map<std::string, int> named;
    for (const vorlen::ManifestRow &row : m->rows) {
        // Counts how often a path is named, so that a file listed twice ends at 2 and fails the
        // check below.
        ++named[row.path];
        const std::vector<uint8_t> bytes = testing_support::ReadFile(out / row.path);
        EXPECT_EQ(row.size, bytes.size()) << row.path;
        EXPECT_EQ(row.xxh64, vorlen::Xxh64Of(bytes.data(), bytes.size())) << row.path;
        // An item index must be present on resource rows and absent on rows of another kind.
        EXPECT_EQ(row.kind == "resource", row.itemIndex.has_value()) << row.path;
    }
    // Covers the other direction, from files to rows. A file without a row is inserted into
    // `named` with 0 by the lookup, and so fails against 1.
    for (const auto &[path, bytes] : WithoutManifest(TreeOf(out)))
        EXPECT_EQ(named[path], 1) << path;
}

// The parameter is the number of threads, so the same checks run on one thread and on several.
class UnpackGame : public ::testing::TestWithParam<int> {};

TEST_P(UnpackGame, TreeEqualsEachFileExtractedByItself) {
    TempDir dir;
    const game_fixture::GamePlan plan;
    const std::vector<std::string> archives = game_fixture::WriteGame(dir.Path() / "game", plan);
    const Tree game = TreeOf(dir.Path() / "game");

    const vorlen::UnpackSummary s = Unpack(dir.Path() / "game", dir.Path() / "out", GetParam());
    EXPECT_TRUE(s.failures.empty()) << s.failures[0].item << ": " << s.failures[0].reason;
    EXPECT_EQ(s.archives, plan.archives);
    ASSERT_EQ(s.skipped.size(), 1u);
    EXPECT_EQ(s.skipped[0].path, (dir.Path() / "game" / "readme.txt").string());
    EXPECT_EQ(s.entries, plan.archives * plan.entriesEach);
    EXPECT_EQ(s.keptEntries, 0);
    EXPECT_GT(s.filesByKind.at("dds"), 0);
    EXPECT_GT(s.filesByKind.at("obj"), 0);
    EXPECT_GT(s.filesByKind.at("txt"), 0);

    const Tree unpacked = WithoutManifest(TreeOf(dir.Path() / "out"));
    EXPECT_SAME_TREE(unpacked, ExtractedOneByOne(dir.Path() / "game", archives, dir.Path() / "one"));
    ExpectManifestMatches(dir.Path() / "out");
    EXPECT_SAME_TREE(TreeOf(dir.Path() / "game"), game);
}

INSTANTIATE_TEST_SUITE_P(Threads, UnpackGame, ::testing::Values(1, 4));

TEST(Unpack, SameManifestOnOneAndManyThreads) {
    TempDir dir;
    game_fixture::WriteGame(dir.Path() / "game", game_fixture::GamePlan{4, 9, 600, 3});
    Unpack(dir.Path() / "game", dir.Path() / "one", 1);
    Unpack(dir.Path() / "game", dir.Path() / "many", 6);
    // The manifest stays in both trees here, so its bytes, row order included, must not depend on
    // which thread finishes first or on the name of the output folder.
    EXPECT_SAME_TREE(TreeOf(dir.Path() / "one"), TreeOf(dir.Path() / "many"));
}

TEST(Unpack, DamagedArchivesFailOnlyTheirOwnItems) {
    TempDir dir;
    const fs::path game = dir.Path() / "game";
    game_fixture::WriteGame(game, game_fixture::GamePlan{2, 4, 600, 1});
    // An archive cut inside its entry table, one whose entry 1 has a damaged container, and one
    // cut inside the blocks of its last entry.
    const forge_fixture::Bytes whole = forge_fixture::BuildForge(game_fixture::GameArchive({}, 5)).bytes;
    testing_support::WriteFile(game / "DataPC/Cut.forge", forge_fixture::Bytes(whole.begin(), whole.begin() + 1100));
    forge_fixture::ArchivePlan damaged = game_fixture::GameArchive({}, 6);
    damaged.entries[1].mark = "FILEDATX";
    testing_support::WriteFile(game / "DataPC/Damaged.forge", forge_fixture::BuildForge(damaged).bytes);
    const forge_fixture::Forge shortened = forge_fixture::BuildForge(game_fixture::GameArchive({}, 7));
    testing_support::WriteFile(
        game / "DataPC/Short.forge",
        forge_fixture::Bytes(shortened.bytes.begin(),
                             shortened.bytes.begin() + static_cast<long>(shortened.entries.back().dataBlocksAt) + 10));

    const vorlen::UnpackSummary s = Unpack(game, dir.Path() / "out", 3);
    std::map<std::string, std::string> failed;
    for (const vorlen::UnpackFailure &f : s.failures)
        failed[f.item] = f.reason;
    ASSERT_EQ(failed.size(), 3u) << testing::PrintToString(failed);
    auto it = failed.begin();
    EXPECT_EQ(it->first, "DataPC/Cut.forge");
    EXPECT_EQ((++it)->first.rfind("DataPC/Damaged.forge: entry 1 ", 0), 0u) << it->first;
    // The cause the plug-in gives, not what became of the output in a work folder.
    EXPECT_EQ((++it)->first, "DataPC/Short.forge: entry 5 Rock_7_5.data");
    EXPECT_EQ(it->second, "Block data runs past the end of the archive.");
    // Everything else is there: the good archives whole, the damaged ones but for their entries.
    EXPECT_EQ(s.archives, 4);
    EXPECT_EQ(s.entries, 2 * 4 + 5 + 5);
    const Tree out = TreeOf(dir.Path() / "out");
    EXPECT_TRUE(out.count("DataPC/Damaged/" + damaged.entries[0].name));
    EXPECT_FALSE(out.count("DataPC/Damaged/" + damaged.entries[1].name));
    EXPECT_TRUE(out.count("DataPC/Damaged/" + damaged.entries[2].name));
    ExpectManifestMatches(dir.Path() / "out");
    // The failure is noted, so a rerun tries the entry again and fails it again.
    const vorlen::UnpackSummary again = Unpack(game, dir.Path() / "out", 3);
    EXPECT_EQ(again.failures.size(), 3u);
    EXPECT_EQ(again.keptEntries, 2 * 4 + 5 + 5);
}

#ifndef _WIN32
// An entry whose output cannot be written whole (here past the file size limit) fails with the
// plug-in's cause, its path read in OUT rather than in the work folder.
TEST(Unpack, AnOutputCutShortFailsWithItsCause) {
    TempDir dir;
    const fs::path game = dir.Path() / "game", out = dir.Path() / "out";
    forge_fixture::ArchivePlan plan;
    forge_fixture::EntryPlan big;
    big.name = "Big.bin";
    big.data.content = forge_fixture::CompressibleBytes(1 << 20, 3);
    big.data.packing = forge_fixture::Packing::Lzo1x;
    plan.entries.push_back(big);
    fs::create_directories(game);
    testing_support::WriteFile(game / "A.forge", forge_fixture::BuildForge(plan).bytes);
    ASSERT_LT(fs::file_size(game / "A.forge"), 500u * 1024);
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    rlimit limit = before;
    limit.rlim_cur = 600 * 1024;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limit);
    vorlen::UnpackSummary s;
    try {
        s = Unpack(game, out, 2);
    } catch (...) {
        setrlimit(RLIMIT_FSIZE, &before);
        throw;
    }
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_EQ(s.failures.size(), 1u);
    EXPECT_EQ(s.failures[0].item, "A.forge: entry 0 Big.bin");
    const std::string reason = s.failures[0].reason;
    EXPECT_EQ(reason.rfind("Write error in \"" + (out / "A" / "Big.bin").string() + "\": ", 0), 0u) << reason;
    EXPECT_EQ(reason.find(vorlen::kWorkFolderPrefix), std::string::npos) << reason;
    EXPECT_FALSE(fs::exists(out / "A" / "Big.bin"));
}
#endif

TEST(Unpack, CollidingNamesGoToFoldersOfTheirOwn) {
    TempDir dir;
    const fs::path game = dir.Path() / "game";
    // Entries named alike (one in another case), and a datafile with two string packages of one name.
    const fixtures::Bytes twice = fixtures::DatafileBytes(
        fixtures::HeadRecord(0x1823A912, "Twice"),
        {fixtures::Record(game_fixture::kStringPackage, "Same", 0x10, fixtures::StringPackagePayload({{1, u"first"}})),
         fixtures::Record(game_fixture::kStringPackage, "Same", 0x11,
                          fixtures::StringPackagePayload({{1, u"second"}}))});
    forge_fixture::ArchivePlan plan;
    // The order decides the folders: the first "Dup.data" keeps its place, "DUP.data" becomes the
    // second of that name and the last "Dup.data" the third. Case is ignored, since a file system
    // that ignores it would let one overwrite the other.
    for (const auto &[name, content] :
         std::vector<std::pair<std::string, fixtures::Bytes>>{{"Dup.data", game_fixture::MenuDatafile(1)},
                                                              {"DUP.data", game_fixture::MenuDatafile(2)},
                                                              {"Dup.data", game_fixture::MenuDatafile(3)},
                                                              {"Twice.data", twice}}) {
        forge_fixture::EntryPlan e;
        e.name = name;
        e.data.content = content;
        plan.entries.push_back(e);
    }
    fs::create_directories(game);
    testing_support::WriteFile(game / "A.forge", forge_fixture::BuildForge(plan).bytes);

    const vorlen::UnpackSummary s = Unpack(game, dir.Path() / "out", 4);
    EXPECT_TRUE(s.failures.empty()) << s.failures[0].item << ": " << s.failures[0].reason;
    const Tree out = TreeOf(dir.Path() / "out");
    // Comparing contents and not just names shows that each folder received its own entry and that
    // none was swapped or overwritten.
    for (const auto &[path, content] : std::vector<std::pair<std::string, fixtures::Bytes>>{
             {"A/Dup.data", plan.entries[0].data.content},
             {"A/collision-2/DUP.data", plan.entries[1].data.content},
             {"A/collision-3/Dup.data", plan.entries[2].data.content}}) {
        ASSERT_TRUE(out.count(path)) << path;
        EXPECT_EQ(out.at(path), content) << path;
    }
    // The same numbering applies inside a datafile's resource folder, where it starts again at 2.
    ASSERT_TRUE(out.count("A/Twice.data.d/Same.txt"));
    ASSERT_TRUE(out.count("A/Twice.data.d/collision-2/Same.txt"));
    EXPECT_EQ(out.at("A/Twice.data.d/collision-2/Same.txt"), fixtures::StringPackageText({{1, u"second"}}));
    // Two entries and one resource were moved; the first holder of a name does not count as
    // renamed.
    EXPECT_EQ(s.renamed.size(), 3u) << testing::PrintToString(s.renamed);
    ExpectManifestMatches(dir.Path() / "out");
}

// A plug-in that reports no outcomes is read from its log and the files it wrote: the same tree,
// manifest, collisions and failures.
TEST(Unpack, APluginWithoutOutcomesGivesTheSameRun) {
    TempDir dir;
    const fs::path game = dir.Path() / "game";
    game_fixture::WriteGame(game, game_fixture::GamePlan{2, 4, 600, 1});
    const fixtures::Bytes twice = fixtures::DatafileBytes(
        fixtures::HeadRecord(0x1823A912, "Twice"),
        {fixtures::Record(game_fixture::kStringPackage, "Same", 0x10, fixtures::StringPackagePayload({{1, u"a"}})),
         fixtures::Record(game_fixture::kStringPackage, "Same", 0x11, fixtures::StringPackagePayload({{1, u"b"}}))});
    forge_fixture::ArchivePlan plan;
    for (const auto &[name, content] :
         std::vector<std::pair<std::string, fixtures::Bytes>>{{"Dup.data", game_fixture::MenuDatafile(1)},
                                                              {"DUP.data", game_fixture::MenuDatafile(2)},
                                                              {"Twice.data", twice}}) {
        forge_fixture::EntryPlan e;
        e.name = name;
        e.data.content = content;
        plan.entries.push_back(e);
    }
    testing_support::WriteFile(game / "A.forge", forge_fixture::BuildForge(plan).bytes);
    const forge_fixture::Forge shortened = forge_fixture::BuildForge(game_fixture::GameArchive({}, 7));
    testing_support::WriteFile(
        game / "DataPC/Short.forge",
        forge_fixture::Bytes(shortened.bytes.begin(),
                             shortened.bytes.begin() + static_cast<long>(shortened.entries.back().dataBlocksAt) + 10));
    testing_support::WriteFile(game / "DataPC/Cut.forge",
                               forge_fixture::Bytes(shortened.bytes.begin(), shortened.bytes.begin() + 1100));

    // Without outcomes and reasons: only the log tells why the plug-in gave up.
    std::vector<vorlen::DLL_record> silent = Plugins();
    for (vorlen::DLL_record &p : silent)
        p.features = 0;
    ASSERT_TRUE(vorlen::PluginArchive::OutcomesOffered(Plugins()[0]));
    ASSERT_TRUE(vorlen::PluginArchive::ReasonsOffered(Plugins()[0]));
    ASSERT_FALSE(vorlen::PluginArchive::OutcomesOffered(silent[0]));
    ASSERT_FALSE(vorlen::PluginArchive::ReasonsOffered(silent[0]));
    auto failures = [](const vorlen::UnpackSummary &s) {
        std::map<std::string, std::string> out;
        for (const vorlen::UnpackFailure &f : s.failures)
            out[f.item] = f.reason;
        return out;
    };
    const vorlen::UnpackSummary told = Unpack(game, dir.Path() / "told", 3);
    const vorlen::UnpackSummary read = Unpack(game, dir.Path() / "read", 3, {}, silent);
    EXPECT_EQ(failures(told).size(), 2u) << testing::PrintToString(failures(told));
    EXPECT_EQ(failures(told), failures(read));
    EXPECT_EQ(told.renamed.size(), 2u) << testing::PrintToString(told.renamed);
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(sorted(told.renamed), sorted(read.renamed));
    EXPECT_EQ(told.bytes, read.bytes);
    EXPECT_SAME_TREE(TreeOf(dir.Path() / "told"), TreeOf(dir.Path() / "read"));
    ExpectManifestMatches(dir.Path() / "told");
}

TEST(Unpack, RerunAfterAnInterruptedRunEndsAsACleanRun) {
    TempDir dir;
    const fs::path game = dir.Path() / "game";
    game_fixture::WriteGame(game, game_fixture::GamePlan{3, 6, 600, 2});
    Unpack(game, dir.Path() / "clean", 4);
    const Tree clean = TreeOf(dir.Path() / "clean");

    // What a kill leaves: a checkpoint that knows only some of the work, outputs written after
    // it, one of them cut short, temporaries and a work folder of a writer that is gone.
    const fs::path out = dir.Path() / "out";
    fs::copy(dir.Path() / "clean", out, fs::copy_options::recursive);
    vorlen::Manifest m = *vorlen::ReadManifest((out / vorlen::kManifestName).string());
    // A checkpoint holds whole entries: every row of each entry it names.
    size_t keep = m.rows.size() / 2;
    while (m.rows[keep].kind != "entry")
        ++keep;
    const std::string unrecorded = m.rows[keep].path;
    fs::resize_file(out / unrecorded, fs::file_size(out / unrecorded) / 2);
    m.rows.resize(keep);
    vorlen::WriteManifest((out / vorlen::kManifestName).string(), m);
    fs::remove(out / m.rows[0].path);
    fs::remove_all(out / "DataPC/Sub");
    const std::string dead = "999999999";
    const fs::path first = fs::path(m.rows[0].path);
    testing_support::WriteText(
        out / first.parent_path() / ("." + first.filename().string() + "." + dead + "-1-ab-0.part"), "x");
    testing_support::WriteText(out / ("." + std::string(vorlen::kManifestName) + "." + dead + "-2-0.part"), "y");
    fs::create_directories(out / "DataPC/Area_00" / (std::string(vorlen::kWorkFolderPrefix) + dead + "-3"));
    testing_support::WriteText(out / "DataPC/Area_00" / (std::string(vorlen::kWorkFolderPrefix) + dead + "-3") / "E",
                               "z");

    const vorlen::UnpackSummary s = Unpack(game, out, 4);
    EXPECT_TRUE(s.failures.empty());
    EXPECT_GT(s.keptEntries, 0);
    EXPECT_LT(s.keptEntries, s.entries);
    EXPECT_EQ(s.leftoversRemoved, 3);
    EXPECT_SAME_TREE(TreeOf(out), clean);
}

// An output the user edited stays as it is on a rerun, also when the rest of its entry is made
// again, and the manifest keeps the checksum it was unpacked with, so that pack finds the edit;
// --force makes it again.
TEST(Unpack, EditedOutputsAreKeptUntilForced) {
    TempDir dir;
    const fs::path game = dir.Path() / "game", out = dir.Path() / "out";
    game_fixture::WriteGame(game, game_fixture::GamePlan{1, 4, 600, 1});
    Unpack(game, out, 2);
    const Tree clean = TreeOf(out);

    // Two edits with another output of their entry gone, so that the entry is done again: one of
    // the files a mesh writes, and a datafile itself (its resources made again from the
    // archive's bytes); and a texture in an entry that is otherwise whole.
    const std::string area = "DataPC/Area_00/";
    struct Edit {
        std::string path, gone;
        bool sameSize;
    };
    const std::vector<Edit> edits = {
        {area + "Crate_0_2.data.d/Tex_Crate_Wood.tga", area + "Crate_0_2.data.d/Crate_Mesh.mtl", true},
        {area + "Menu_0_0.data", area + "Menu_0_0.data.d/Menu_Strings.txt", false},
        {area + "Rock_0_1.data.d/Tex_Rock.dds", "", true}};
    Tree edited = clean;
    for (const Edit &e : edits) {
        std::vector<uint8_t> &bytes = edited.at(e.path);
        if (e.sameSize)
            bytes[bytes.size() / 2] ^= 0x5A;
        else
            bytes.push_back(7);
        testing_support::WriteFile(out / e.path, bytes);
        if (!e.gone.empty()) fs::remove(out / e.gone);
    }
    // A file that no run wrote, in a datafile's folder that is made again.
    testing_support::WriteText(out / (area + "Crate_0_2.data.d/stray.txt"), "x");

    vorlen::UnpackSummary s = Unpack(game, out, 2);
    EXPECT_TRUE(s.failures.empty()) << s.failures[0].item << ": " << s.failures[0].reason;
    EXPECT_EQ(s.keptEdited, (std::vector<std::string>{edits[0].path, edits[1].path, edits[2].path}));
    EXPECT_EQ(s.keptEntries, 2); // the texture's and the blob's
    EXPECT_GT(s.bytes, 0u);
    // The manifest is the first run's, edits and all.
    EXPECT_SAME_TREE(TreeOf(out), edited);

    s = Unpack(game, out, 2);
    EXPECT_EQ(s.keptEdited.size(), 3u);
    EXPECT_EQ(s.keptEntries, 4);
    EXPECT_EQ(s.bytes, 0u);

    vorlen::UnpackOptions force;
    force.paths = {game.string()};
    force.out = out.string();
    force.replaceEdited = true;
    s = vorlen::Unpack(Plugins(), force);
    EXPECT_TRUE(s.keptEdited.empty());
    EXPECT_EQ(s.replacedEdited, (std::vector<std::string>{edits[0].path, edits[1].path, edits[2].path}));
    EXPECT_SAME_TREE(TreeOf(out), clean);
}

// Entries with the names of temporary files of both forms, of a process that is gone: written,
// converted, and kept whole by a rerun, never removed as leftovers.
TEST(Unpack, EntriesNamedLikeTemporaryFilesAreEntries) {
    TempDir dir;
    const fs::path game = dir.Path() / "game", out = dir.Path() / "out";
    forge_fixture::ArchivePlan plan;
    for (const std::string name : {".a.999999999-1-1.part", ".b.999999999-1-ab-0.part", "b"}) {
        forge_fixture::EntryPlan e;
        e.name = name;
        e.data.content = game_fixture::MenuDatafile(static_cast<uint32_t>(plan.entries.size()));
        plan.entries.push_back(e);
    }
    fs::create_directories(game);
    testing_support::WriteFile(game / "A.forge", forge_fixture::BuildForge(plan).bytes);

    vorlen::UnpackSummary s = Unpack(game, out, 2);
    EXPECT_TRUE(s.failures.empty()) << s.failures[0].item << ": " << s.failures[0].reason;
    EXPECT_EQ(s.entries, 3);
    EXPECT_EQ(s.datafiles, 3);
    const Tree first = TreeOf(out);
    for (const forge_fixture::EntryPlan &e : plan.entries) {
        ASSERT_TRUE(first.count("A/" + e.name)) << e.name;
        EXPECT_EQ(first.at("A/" + e.name), e.data.content);
        EXPECT_TRUE(first.count("A/" + e.name + ".d/Menu_Strings.txt")) << e.name;
    }
    ExpectManifestMatches(out);

    s = Unpack(game, out, 2);
    EXPECT_EQ(s.keptEntries, 3);
    EXPECT_EQ(s.leftoversRemoved, 0);
    EXPECT_SAME_TREE(TreeOf(out), first);
}

} // namespace
