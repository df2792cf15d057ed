// Rebuilding through the real plug-in's handles, driven by the host's PluginArchive and
// PluginDatafile: one replacement puts in what the classic Replace puts in (an archive's new data
// compressed when the archive holds LZO1X data, the same bytes on any number of threads), many go in one call, bad
// calls throw, refusals write nothing; and extraction on several threads.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "datafile_builder.h"
#include "dll_handler.h"
#include "forge_builder.h"
#include "plugin_archive.h"
#include "plugin_datafile.h"
#include "test_files.h"
#include "real_plugin.h"

namespace {

namespace fs = std::filesystem;
using forge_fixture::Bytes;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using vorlen::HostFailure;
using vorlen::PluginArchive;
using vorlen::PluginDatafile;

const vorlen::DLL_record &Plugin() { return testing_support::RealPlugin(); }

Bytes Datafile(size_t payload, uint32_t seed) {
    const fixtures::DataRecord item{
        .typeId = 0xA2B7E917, .name = "item", .id = seed, .payload = forge_fixture::CompressibleBytes(payload, seed)};
    return fixtures::DatafileBytes(fixtures::HeadRecord(), {item});
}

// Four named entries of a few KiB, the second of 40 blocks of 2048 bytes; LZO1X and LZO2A in
// turn, or LZO2A and stored blocks when `lzo1x` is false.
Bytes Archive(bool lzo1x = true) {
    forge_fixture::ArchivePlan plan;
    for (uint32_t i = 0; i < 4; ++i) {
        forge_fixture::EntryPlan e;
        e.name = "e" + std::to_string(i) + ".data";
        e.data.content = Datafile(i == 1 ? 80000 : 3000, i);
        e.data.packing = i % 2 ? forge_fixture::Packing::Lzo2a
                               : (lzo1x ? forge_fixture::Packing::Lzo1x : forge_fixture::Packing::Stored);
        if (i == 1) e.data.blockLength = 2048;
        plan.entries.push_back(std::move(e));
    }
    return forge_fixture::BuildForge(plan).bytes;
}

std::vector<Bytes> ExtractAll(const std::string &archive, const fs::path &folder, int32_t threads = 1) {
    fs::create_directories(folder);
    PluginArchive a(Plugin(), archive);
    a.SetThreads(threads);
    std::vector<Bytes> out;
    for (int32_t i = 0; i < a.Count(); ++i) {
        EXPECT_TRUE(a.Extract(i, folder.string()));
        out.push_back(ReadFile(folder / a.ItemAt(i).name));
    }
    return out;
}

TEST(PluginRebuild, AnArchiveRebuildPutsInWhatTheClassicReplaceDoesAndTakesManyInOneCall) {
    TempDir dir;
    WriteFile(dir / "game.forge", Archive());
    const Bytes one = Datafile(20000, 7), other = Datafile(100, 8);
    WriteFile(dir / "one.data", one);
    WriteFile(dir / "other.data", other);
    ASSERT_TRUE(PluginArchive::RebuildOffered(Plugin()));

    testing_support::WorkingFolder cwd(dir.Path());
    ItemCallback ignore = [](const char *) {};
    ASSERT_EQ(Plugin().opLoad((dir / "game.forge").c_str(), &ignore, 0), 1);
    Plugin().opReplace((dir / "one.data").c_str(), 1);

    std::vector<std::string> lines;
    PluginArchive a(Plugin(), dir / "game.forge", [&](const std::string &line) { lines.push_back(line); });
    ASSERT_TRUE(a.Rebuild({{1, dir / "one.data"}}, dir / "single.forge"));
    EXPECT_EQ(lines.back(), "Done.");
    // The classic Replace stores the new data as it is; the handle compresses it.
    EXPECT_NE(ReadFile(dir.Path() / "single.forge"), ReadFile(dir.Path() / "gameNEW.forge"));
    EXPECT_EQ(ExtractAll(dir / "single.forge", dir.Path() / "single"),
              ExtractAll(dir / "gameNEW.forge", dir.Path() / "classic"));

    std::vector<Bytes> expected = ExtractAll(dir / "game.forge", dir.Path() / "old");
    ASSERT_TRUE(a.Rebuild({{3, dir / "other.data"}, {0, dir / "one.data"}}, dir / "many.forge"));
    expected[0] = one;
    expected[3] = other;
    EXPECT_EQ(ExtractAll(dir / "many.forge", dir.Path() / "new"), expected);
    a.SetThreads(6);
    ASSERT_TRUE(a.Rebuild({{3, dir / "other.data"}, {0, dir / "one.data"}}, dir / "many6.forge"));
    EXPECT_EQ(ReadFile(dir.Path() / "many6.forge"), ReadFile(dir.Path() / "many.forge"));
    // The files the rebuild read are no sources of the handle's run once it is over.
    ASSERT_TRUE(a.Rebuild({{0, dir / "other.data"}}, dir / "one.data"));
    EXPECT_EQ(ExtractAll(dir / "many.forge", dir.Path() / "threads", 6), expected);
}

// The game reads the packings its archive holds: without LZO1X data in the archive, the new data
// is stored, and one replacement is the classic Replace's archive byte for byte.
TEST(PluginRebuild, AnArchiveWithoutLzo1xDataGetsItsNewDataStored) {
    TempDir dir;
    WriteFile(dir / "game.forge", Archive(false));
    WriteFile(dir / "one.data", Datafile(20000, 7));
    testing_support::WorkingFolder cwd(dir.Path());
    ItemCallback ignore = [](const char *) {};
    ASSERT_EQ(Plugin().opLoad((dir / "game.forge").c_str(), &ignore, 0), 1);
    Plugin().opReplace((dir / "one.data").c_str(), 1);
    PluginArchive a(Plugin(), dir / "game.forge");
    a.SetThreads(4);
    ASSERT_TRUE(a.Rebuild({{1, dir / "one.data"}}, dir / "single.forge"));
    EXPECT_EQ(ReadFile(dir.Path() / "single.forge"), ReadFile(dir.Path() / "gameNEW.forge"));
}

TEST(PluginRebuild, BadCallsThrowAndRefusalsWriteNothing) {
    TempDir dir;
    WriteFile(dir / "game.forge", Archive());
    WriteFile(dir / "new.data", Datafile(500, 1));
    // 65536 records of 17 bytes: more than an entry's index can list.
    Bytes many;
    for (uint32_t i = 0; i < 65536; ++i)
        for (uint8_t b : Bytes{0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0})
            many.push_back(b);
    WriteFile(dir / "many.data", many);
    const Bytes before = ReadFile(dir.Path() / "game.forge");
    std::vector<std::string> lines;
    PluginArchive a(Plugin(), dir / "game.forge", [&](const std::string &line) { lines.push_back(line); });

    struct Case {
        std::string what;
        PluginArchive::Replacements list;
        std::string output;
        std::string thrown; // part of the error text, or empty for a refusal
    };
    const std::string out = dir / "out.forge";
    const Case cases[] = {
        {"twice", {{1, dir / "new.data"}, {2, dir / "new.data"}, {1, dir / "new.data"}}, out, "replaced twice"},
        {"outside", {{4, dir / "new.data"}}, out, "No item 4"},
        {"no output", {{1, dir / "new.data"}}, "", "No output path"},
        {"missing file", {{1, dir / "absent.data"}}, out, "absent.data"},
        {"the handle's file", {{1, dir / "new.data"}}, dir / "game.forge", ""},
        {"a replacement's file", {{1, dir / "new.data"}}, dir / "new.data", ""},
        {"refused", {{1, dir / "new.data"}, {2, dir / "many.data"}}, out, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        lines.clear();
        if (c.thrown.empty()) {
            EXPECT_FALSE(a.Rebuild(c.list, c.output));
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back().substr(0, 2), "! ") << lines.back();
        } else {
            try {
                a.Rebuild(c.list, c.output);
                ADD_FAILURE() << "no failure";
            } catch (const HostFailure &e) {
                EXPECT_NE(std::string(e.what()).find(c.thrown), std::string::npos) << e.what();
            }
        }
        EXPECT_FALSE(fs::exists(out));
        EXPECT_EQ(ReadFile(dir.Path() / "game.forge"), before);
        EXPECT_EQ(ReadFile(dir.Path() / "new.data"), Datafile(500, 1));
    }
    EXPECT_THROW(a.SetThreads(0), HostFailure);

    // A plug-in without the rebuild: the host says so, and threads are left as they are.
    vorlen::DLL_record without = Plugin();
    without.opArchiveRebuild = nullptr;
    without.opArchiveSetThreads = nullptr;
    EXPECT_FALSE(PluginArchive::RebuildOffered(without));
    PluginArchive b(without, dir / "game.forge");
    b.SetThreads(4);
    EXPECT_THROW(b.Rebuild({{1, dir / "new.data"}}, out), HostFailure);
}

TEST(PluginRebuild, ADatafileRebuildIsTheClassicReplaceForOneAndRefusesAsItDoes) {
    TempDir dir;
    const Bytes datafile = fixtures::DatafileBytes(
        fixtures::HeadRecord(),
        {fixtures::Record(0x6E3C9C6F, "Words", 1, fixtures::StringPackagePayload({{1, u"one"}, {2, u"two"}})),
         fixtures::Record(0xD70E6670, "Set", 2, Bytes(12, 3)),
         fixtures::Record(0x6E3C9C6F, "Last", 3, fixtures::StringPackagePayload({{7, u"seven"}}))});
    WriteFile(dir / "Rock.data", datafile);
    WriteFile(dir / "words.txt", fixtures::StringPackageText({{1, u"a longer one"}, {2, u"two"}}));
    WriteFile(dir / "last.txt", fixtures::StringPackageText({{7, u"7"}}));
    ASSERT_TRUE(PluginDatafile::RebuildOffered(Plugin()));

    ItemCallback ignore = [](const char *) {};
    ASSERT_EQ(Plugin().opDataLoad((dir / "Rock.data").c_str(), &ignore, 0), 1);
    Plugin().opDataReplace((dir / "words.txt").c_str(), 0);

    std::vector<std::string> lines;
    PluginDatafile d(Plugin(), dir / "Rock.data", [&](const std::string &line) { lines.push_back(line); });
    ASSERT_TRUE(d.Rebuild({{0, dir / "words.txt"}}, dir / "single.data"));
    EXPECT_EQ(ReadFile(dir.Path() / "single.data"), ReadFile(dir.Path() / "RockNEW"));

    ASSERT_TRUE(d.Rebuild({{2, dir / "last.txt"}, {0, dir / "words.txt"}}, dir / "many.data"));
    PluginDatafile many(Plugin(), dir / "many.data");
    ASSERT_EQ(many.Count(), 3);
    EXPECT_EQ(many.ItemAt(1).size, PluginDatafile(Plugin(), dir / "Rock.data").ItemAt(1).size);

    lines.clear();
    EXPECT_FALSE(d.Rebuild({{0, dir / "words.txt"}, {1, dir / "words.txt"}}, dir / "refused.data"));
    EXPECT_EQ(lines.back(), "Unknown resource code, aborting.");
    EXPECT_FALSE(fs::exists(dir.Path() / "refused.data"));
    EXPECT_THROW(d.Rebuild({{0, dir / "words.txt"}, {0, dir / "last.txt"}}, dir / "refused.data"), HostFailure);
}

} // namespace
