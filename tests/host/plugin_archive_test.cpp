// The archive handles of the real plug-in, driven through the host's PluginArchive: lists, runs,
// refusals and failures, and several threads with handles of their own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "dll_handler.h"
#include "forge_builder.h"
#include "plugin_archive.h"
#include "plugin_folder.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using forge_fixture::ArchivePlan;
using forge_fixture::Bytes;
using forge_fixture::EntryPlan;
using forge_fixture::Packing;
using testing::ElementsAre;
using testing_support::ReadFile;
using testing_support::TempDir;
using vorlen::HostFailure;
using vorlen::PluginArchive;

// The plug-in bound once for the whole program, as the host binds it.
const vorlen::DLL_record &Plugin(const std::string &library = IRVANE_PATH) {
    // One record per library path: a repeated path returns the earlier record without loading
    // again. References into a std::map stay valid when other paths are added, so a test may keep
    // one while a second library is bound.
    static std::map<std::string, vorlen::DLL_record> bound;
    auto found = bound.find(library);
    if (found != bound.end()) return found->second;
    static vorlen::TDLLhandler registry;
    std::string selector, filter;
    // A failed load throws before anything enters the map, so a later call with the same path
    // tries again.
    if (!registry.LoadPlugin(library, selector, filter, nullptr, 0)) throw std::runtime_error("cannot load " + library);
    vorlen::DLL_record record;
    registry.CurrentPlugin(record);
    return bound.emplace(library, record).first->second;
}

EntryPlan Entry(const std::string &name, Bytes content, Packing packing = Packing::Lzo1x) {
    EntryPlan e;
    e.name = name;
    e.data.content = std::move(content);
    e.data.packing = packing;
    return e;
}

// An archive of `count` entries of a few KiB, each packed in turn stored, LZO1X and LZO2A, with
// a generated name every seventh and a damaged FILEDATA mark every eleventh.
ArchivePlan ManyEntries(int count, uint32_t seed) {
    ArchivePlan plan;
    const Packing packings[] = {Packing::Stored, Packing::Lzo1x, Packing::Lzo2a};
    for (int i = 0; i < count; ++i) {
        // For i = 6 the name is empty, the content 1000 + 37 * 6 = 1222 bytes and the packing
        // Stored (6 % 3 = 0). The seed goes into names and content, so archives of different seeds
        // differ in both.
        EntryPlan e =
            Entry(i % 7 == 6 ? "" : "E" + std::to_string(seed) + "_" + std::to_string(i) + ".data",
                  forge_fixture::CompressibleBytes(1000 + 37 * static_cast<size_t>(i), seed + i), packings[i % 3]);
        // Damages entries 10, 21, 32 and so on. No entry below 76 is both nameless and damaged, so
        // the counts used here keep the two cases apart.
        if (i % 11 == 10) e.mark = "FILEDATX";
        plan.entries.push_back(std::move(e));
    }
    return plan;
}

std::string WriteArchive(const TempDir &dir, const std::string &name, const ArchivePlan &plan) {
    testing_support::WriteFile(dir.Path() / name, forge_fixture::BuildForge(plan).bytes);
    return dir / name;
}

// Everything one extraction of a whole archive gives: the items, each result, the log lines and
// the files written.
struct Outcome {
    std::vector<std::string> names;
    std::vector<bool> written;
    std::vector<std::string> lines;
    // Keyed by file name, so the unspecified order of a directory listing cannot make two equal
    // outcomes differ.
    std::map<std::string, Bytes> files;
    bool operator==(const Outcome &) const = default;
};

// The lines are compared between runs into different folders, so outcomes match only while no log
// line names the output folder. Each caller passes a folder of its own, since files left by an
// earlier extraction would be counted too.
Outcome ExtractAll(const vorlen::DLL_record &plugin, const std::string &archive, const fs::path &folder,
                   uint32_t flags) {
    Outcome out;
    fs::create_directories(folder);
    PluginArchive a(plugin, archive, [&](const std::string &line) { out.lines.push_back(line); });
    // The whole archive is one run on one handle, with no BeginRun between items. A refused item
    // only records false and the loop goes on.
    for (int32_t i = 0; i < a.Count(); ++i) {
        out.names.push_back(a.ItemAt(i).name);
        out.written.push_back(a.Extract(i, folder.string(), flags));
    }
    for (const auto &e : fs::directory_iterator(folder))
        out.files[e.path().filename().string()] = ReadFile(e.path());
    return out;
}

} // namespace

TEST(PluginArchive, ListsAndExtractsIntoTheGivenFolderApartFromTheClassicExports) {
    TempDir dir;
    ArchivePlan plan;
    plan.entries = {Entry("a.data", forge_fixture::CompressibleBytes(5000, 1), Packing::Stored),
                    Entry("b.data", forge_fixture::CompressibleBytes(70000, 2), Packing::Lzo1x),
                    Entry("", forge_fixture::CompressibleBytes(3000, 3), Packing::Lzo2a)};
    plan.entries[1].unixtime = 1200000000;
    const forge_fixture::Forge forge = forge_fixture::BuildForge(plan);
    testing_support::WriteFile(dir.Path() / "game.forge", forge.bytes);
    ArchivePlan other;
    other.entries = {Entry("classic.data", Bytes(300, 7))};
    const std::string classic = WriteArchive(dir, "other.forge", other);

    // The classic exports' current archive, which the handle must leave alone.
    testing_support::WorkingFolder cwd(dir.Path());
    const vorlen::DLL_record &plugin = Plugin();
    ItemCallback ignore = [](const char *) {};
    // Loaded before the handle opens, so that opening or extracting through the handle has a
    // current archive it could disturb.
    plugin.opLoad(classic.c_str(), &ignore, 0);

    std::vector<std::string> lines;
    PluginArchive a(plugin, dir / "game.forge", [&](const std::string &line) { lines.push_back(line); });
    ASSERT_TRUE(a.Opened());
    ASSERT_EQ(a.Count(), 3);
    EXPECT_EQ(a.ItemAt(0).name, "a.data");
    EXPECT_EQ(a.ItemAt(1).size, forge.entries[1].datasize);
    EXPECT_EQ(a.ItemAt(1).time, 1200000000);
    // The third entry has no name, so it is listed under the archive's stem and its index:
    // game.forge and 2 give game0002.
    EXPECT_EQ(a.ItemAt(2).name, "game0002");
    fs::create_directory(dir.Path() / "out");
    fs::create_directory(dir.Path() / "raw");
    // Each name is written twice within one run, and both must succeed because the folders differ:
    // the refusal of repeated names must not reach across folders.
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(a.Extract(i, dir / "out"));
        EXPECT_TRUE(a.Extract(i, dir / "raw", VorlenExtractDump));
    }
    EXPECT_EQ(ReadFile(dir.Path() / "out" / "a.data"), plan.entries[0].data.content);
    EXPECT_EQ(ReadFile(dir.Path() / "out" / "b.data"), plan.entries[1].data.content);
    EXPECT_EQ(ReadFile(dir.Path() / "out" / "game0002"), plan.entries[2].data.content);
    const Bytes &bytes = forge.bytes;
    // A dump is the entry's bytes as they stand in the archive, still packed: datasize bytes from
    // 391 past its dataoffset.
    const uint32_t at = forge.entries[1].dataoffset + 391;
    EXPECT_EQ(ReadFile(dir.Path() / "raw" / "b.data"),
              Bytes(bytes.begin() + at, bytes.begin() + at + forge.entries[1].datasize));
    EXPECT_THAT(std::vector<std::string>(lines.begin(), lines.begin() + 3),
                ElementsAre("Opening " + dir / "game.forge", "+ Number of files: 3", "Extracting a.data"));

    // The classic exports still extract their own archive's entry into the working folder.
    EXPECT_EQ(plugin.opExtract(0, 0), 1);
    EXPECT_EQ(ReadFile(dir.Path() / "classic.data"), other.entries[0].data.content);
    // Item 0 of game.forge is a.data, so finding it here would mean the classic exports had moved
    // to the handle's archive.
    EXPECT_FALSE(fs::exists(dir.Path() / "a.data"));
}

// What the plug-in turns down gives false and a log line; a call it cannot serve, or an archive
// that is missing, throws HostFailure.
TEST(PluginArchive, RefusalsAndFailuresAreToldApart) {
    TempDir dir;
    ArchivePlan plan;
    // Items 0 and 2 share a name but not their content, so the file on disk shows which of them
    // was written last.
    plan.entries = {Entry("good.data", Bytes(100, 1)), Entry("bad.data", Bytes(100, 2)),
                    Entry("good.data", Bytes(100, 3))};
    plan.entries[1].mark = "FILEDATX";
    const std::string archive = WriteArchive(dir, "game.forge", plan);
    testing_support::WriteFile(dir.Path() / "not.forge", Bytes(4096, 'x'));

    std::vector<std::string> lines;
    auto collect = [&](const std::string &line) { lines.push_back(line); };
    {
        PluginArchive notForge(Plugin(), dir / "not.forge", collect);
        EXPECT_FALSE(notForge.Opened());
        EXPECT_EQ(notForge.Count(), 0);
        EXPECT_THAT(lines, ElementsAre("- Not a Prince of Persia forge file!"));
    }
    EXPECT_THAT([&] { PluginArchive(Plugin(), dir / "missing.forge"); },
                testing::ThrowsMessage<HostFailure>(testing::HasSubstr("missing.forge")));

    PluginArchive a(Plugin(), archive, collect);
    const std::string out = dir / "out";
    fs::create_directory(out);
    lines.clear();
    EXPECT_FALSE(a.Extract(1, out));
    EXPECT_THAT(lines, ElementsAre("Extracting bad.data", "! Filedata failure."));
    // The failure of item 1 does not end the run. This success also puts good.data among the names
    // the run has written, which the next extraction depends on.
    EXPECT_TRUE(a.Extract(0, out));
    lines.clear();
    // The same name twice in one run: the second is refused, a new run writes it.
    EXPECT_FALSE(a.Extract(2, out));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[1], testing::HasSubstr("an earlier item of this run wrote a file of that name"));
    EXPECT_EQ(ReadFile(fs::path(out) / "good.data"), plan.entries[0].data.content);
    std::vector<std::string> asked;
    // A new run forgets the names written so far, but the file is still on disk, so the callback
    // is asked about its path. Answering false keeps the file and makes Extract return false.
    a.BeginRun([&](const std::string &path) {
        asked.push_back(path);
        return false;
    });
    EXPECT_FALSE(a.Extract(2, out));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(fs::path(asked[0]).filename(), "good.data");
    EXPECT_TRUE(fs::equivalent(asked[0], fs::path(out) / "good.data"));
    // Without a callback, a run overwrites an existing file unasked.
    a.BeginRun();
    EXPECT_TRUE(a.Extract(2, out));
    EXPECT_EQ(ReadFile(fs::path(out) / "good.data"), plan.entries[2].data.content);

    // Calls the plug-in cannot serve, and a folder that is not there.
    for (auto call : std::vector<std::function<void()>>{
             [&] { a.Extract(3, out); }, [&] { a.Extract(-1, out); }, [&] { a.ItemAt(3); },
             [&] { a.Extract(0, out, VorlenWritePng); }, [&] { a.Extract(0, dir / "nowhere"); }})
        EXPECT_THROW(call(), HostFailure);

    // A plug-in without handles: the host sees none and the class says so.
    const vorlen::DLL_record &withoutHandles = Plugin(testing_support::TestPlugin("full"));
    EXPECT_FALSE(PluginArchive::Offered(withoutHandles));
    EXPECT_TRUE(PluginArchive::Offered(Plugin()));
    // The archive is a good one, so the exception can only come from the plug-in's lack of
    // handles.
    EXPECT_THROW(PluginArchive(withoutHandles, archive), HostFailure);
}

TEST(PluginArchiveThreads, HandlesOnManyThreadsGiveWhatOneThreadGives) {
    TempDir dir;
    const std::string archives[] = {WriteArchive(dir, "one.forge", ManyEntries(60, 1)),
                                    WriteArchive(dir, "two.forge", ManyEntries(45, 2))};
    const uint32_t modes[] = {0, VorlenExtractDump};
    // Bound before any thread starts, because Plugin fills its map without a lock.
    const vorlen::DLL_record &plugin = Plugin();
    // One thread, one archive and mode after the other.
    std::map<std::pair<int, uint32_t>, Outcome> alone;
    for (int k = 0; k < 2; ++k)
        for (uint32_t mode : modes)
            alone[{k, mode}] = ExtractAll(
                plugin, archives[k], dir.Path() / ("alone" + std::to_string(k) + "_" + std::to_string(mode)), mode);
    // Checks the baseline itself, since threads that failed just as it did would still compare
    // equal. Damaged entries are listed too, hence 60 names.
    const Outcome &first = alone[{0, 0}];
    EXPECT_EQ(first.names.size(), 60u);
    EXPECT_FALSE(first.written[10]);
    EXPECT_TRUE(first.written[9]);

    // Eight threads at once, two on each archive and mode, each with its own handle and folder.
    constexpr int kThreads = 8;
    // Sized before the threads start: each thread writes only its own element, so no lock is
    // needed and nothing is reallocated.
    std::vector<Outcome> outcomes(kThreads);
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // An exception leaving a thread's function would end the program, so its text is kept
            // and checked after the join.
            try {
                // t % 2 picks the archive and (t / 2) % 2 the mode, so threads 1 and 5 both
                // extract two.forge in mode 0, at the same time but into different folders.
                outcomes[t] = ExtractAll(plugin, archives[t % 2], dir.Path() / ("thread" + std::to_string(t)),
                                         modes[(t / 2) % 2]);
            } catch (const std::exception &e) {
                failures[t] = e.what();
            }
        });
    // Every thread must be joined before the results are read.
    for (std::thread &t : threads)
        t.join();
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE("thread " + std::to_string(t));
        EXPECT_EQ(failures[t], "");
        const Outcome &expected = alone[{t % 2, modes[(t / 2) % 2]}];
        EXPECT_TRUE(outcomes[t] == expected);
    }
}
