// Replace and Remove through the real plug-in: the commands over a handle of the listed file
// write the same file, log the same lines and count the same outcome as over the classic calls,
// which stay for a plug-in without the handles' rebuilds.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "datafile_builder.h"
#include "fake_ui.h"
#include "forge_builder.h"
#include "mesh_builder.h"
#include "plugin_archive.h"
#include "plugin_datafile.h"
#include "plugin_folder.h"
#include "real_plugin.h"
#include "test_files.h"
#include "texture_builder.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::FakeUi;
using testing_support::ReadFile;
using testing_support::WriteFile;
using vorlen::kArchives;
using vorlen::kDatafiles;
using vorlen::ReplaceAnswer;

Bytes Datafile(size_t payload, uint32_t seed) {
    const fixtures::DataRecord item{.typeId = 0xDA431C16,
                                    .name = "item" + std::to_string(seed),
                                    .id = seed,
                                    .payload = forge_fixture::CompressibleBytes(payload, seed)};
    return fixtures::DatafileBytes(fixtures::HeadRecord(), {item});
}

// Three entries with LZO1X data, which the handles' own rebuild would compress anew.
Bytes Archive() {
    forge_fixture::ArchivePlan plan;
    for (uint32_t i = 0; i < 3; ++i) {
        forge_fixture::EntryPlan e;
        e.name = "e" + std::to_string(i) + ".data";
        e.data.content = Datafile(3000, i);
        e.data.packing = forge_fixture::Packing::Lzo1x;
        plan.entries.push_back(std::move(e));
    }
    return forge_fixture::BuildForge(plan).bytes;
}

const fixtures::TextureSpec kTexture{.width = 4, .height = 4, .formatcode = 1, .pixels = Bytes(8, 0x11)};

Bytes Datafile() {
    return fixtures::DatafileBytes(
        fixtures::HeadRecord(),
        {fixtures::TextureRecord("Tex", kTexture, 0x300),
         fixtures::Record(0x6E3C9C6F, "Words", 0x301, fixtures::StringPackagePayload({{1, u"one"}, {2, u"two"}})),
         fixtures::TextureSetRecord("Set", 0x302, 0x300, 0x300, 0x300)});
}

// The real plug-in behind the commands, with game.forge, Rock.data and the replacement files in
// a fresh working folder.
struct Host {
    Host() : cwd(folder.Path()) {
        folder.Add(IRVANE_PATH, testing_support::Lib("irvane"));
        commands.ScanPlugins();
        WriteFile(Here("game.forge"), Archive());
        WriteFile(Here("Rock.data"), Datafile());
        WriteFile(Here("big.data"), Datafile(90000, 7));
        WriteFile(Here("small.data"), Datafile(100, 8));
        WriteFile(Here("Tex.dds"),
                  fixtures::DdsFileBytes({.width = 4, .height = 4, .mipcount = 1, .pixels = Bytes(8, 0x22)}));
        WriteFile(Here("Words.txt"), fixtures::StringPackageText({{1, u"a longer one"}, {2, u"two"}}));
        testing_support::WriteText(Here("plain.txt"), "1|one|\r\n");
        // More records than an entry's index can list.
        Bytes many;
        for (uint32_t i = 0; i < 65536; ++i)
            for (uint8_t b : Bytes{0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0})
                many.push_back(b);
        WriteFile(Here("many.data"), many);
    }
    fs::path Here(const std::string &name) const { return folder.Path() / name; }
    void Open(int page, const std::string &name) {
        ui.page = page;
        ui.dialogAnswers.push_back(Here(name).string());
        commands.OpenWithDialog(page);
    }
    // The current plug-in with its classic Replace and Remove alone, or with the handles'
    // rebuilds alone: each command then runs on the one way it has.
    void Classic(bool classic) {
        vorlen::DLL_record &record = commands.Registry().current->record;
        if (!kept) kept = record;
        record.opReplace = classic ? kept->opReplace : nullptr;
        record.opRemove = classic ? kept->opRemove : nullptr;
        record.opDataReplace = classic ? kept->opDataReplace : nullptr;
        record.opArchiveRebuildWith = classic ? nullptr : kept->opArchiveRebuildWith;
        record.opDatafileRebuildWith = classic ? nullptr : kept->opDatafileRebuildWith;
    }

    testing_support::PluginFolder folder;
    testing_support::WorkingFolder cwd;
    FakeUi ui;
    vorlen::Commands commands{ui};
    std::optional<vorlen::DLL_record> kept; // as the scan bound it
};

// What one command wrote and told.
struct Seen {
    std::optional<Bytes> output;
    std::vector<std::string> log;
    std::vector<std::string> asked;
    vorlen::CommandOutcome outcome;
};

TEST(HandleEdits, TheHandlesWriteAndTellWhatTheClassicCallsDo) {
    struct Case {
        const char *what;
        int page;
        int item;
        const char *file;    // the replacement, or null for Remove
        const char *output;  // what the command writes
        const char *already; // a file there already under the output's name, kept by Skip
        bool written;
    };
    const Case cases[] = {
        {"a larger entry, moving the later ones", kArchives, 1, "big.data", "gameNEW.forge", nullptr, true},
        {"a smaller last entry", kArchives, 2, "small.data", "gameNEW.forge", nullptr, true},
        {"remove the first entry", kArchives, 0, nullptr, "gameNEW.forge", nullptr, true},
        {"remove the last entry", kArchives, 2, nullptr, "gameNEW.forge", nullptr, true},
        {"a texture from a DDS file", kDatafiles, 0, "Tex.dds", "RockNEW", nullptr, true},
        {"a string package from its text", kDatafiles, 1, "Words.txt", "RockNEW", nullptr, true},
        {"refused: too many records", kArchives, 1, "many.data", "gameNEW.forge", nullptr, false},
        {"refused: a texture set", kDatafiles, 2, "Words.txt", "RockNEW", nullptr, false},
        {"refused: no unicode text", kDatafiles, 1, "plain.txt", "RockNEW", nullptr, false},
        {"refused: the user's file kept", kArchives, 0, nullptr, "gameNEW.forge", "edited", false},
        {"refused: the user's datafile kept", kDatafiles, 0, "Tex.dds", "RockNEW", "edited", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Host host;
        host.ui.boxes[static_cast<int>(vorlen::Box::AutoConvert)] = false;
        host.ui.boxes[static_cast<int>(vorlen::Box::ExpandInfo)] = true;
        host.Open(c.page, c.page == kArchives ? "game.forge" : "Rock.data");
        ASSERT_EQ(host.ui.lists[c.page].size(), 3u);
        auto run = [&](bool classic) {
            host.Classic(classic);
            std::error_code ec;
            fs::remove(host.Here(c.output), ec);
            if (c.already) testing_support::WriteText(host.Here(c.output), c.already);
            host.ui.log.clear();
            host.ui.replaceAsked.clear();
            host.ui.replaceAnswers = {ReplaceAnswer::Skip};
            host.ui.focused = c.item;
            if (c.file) {
                host.ui.dialogAnswers.push_back(host.Here(c.file).string());
                host.commands.Replace();
            } else {
                host.commands.Remove();
            }
            Seen seen{std::nullopt, host.ui.log, host.ui.replaceAsked, host.commands.LastOutcome()};
            if (fs::exists(host.Here(c.output))) seen.output = ReadFile(host.Here(c.output));
            return seen;
        };
        const Seen classic = run(true);
        const Seen handle = run(false);
        EXPECT_EQ(handle.log, classic.log);
        EXPECT_EQ(handle.asked, classic.asked);
        EXPECT_EQ(handle.outcome.calls, 1);
        EXPECT_EQ(handle.outcome.written, classic.outcome.written);
        EXPECT_EQ(handle.outcome.gaveUp, classic.outcome.gaveUp);
        EXPECT_EQ(handle.outcome.written == 1, c.written);
        ASSERT_EQ(handle.output.has_value(), classic.output.has_value());
        EXPECT_TRUE(handle.output == classic.output);
        EXPECT_TRUE(host.ui.errors.empty()) << host.ui.errors.front();
        if (c.already) EXPECT_TRUE(handle.output == Bytes(c.already, c.already + std::strlen(c.already)));
        if (!c.already) EXPECT_EQ(handle.output.has_value(), c.written);
    }
}

// A file changed since it was listed is refused before the plug-in reads it, with the line the
// classic calls give for an archive, and counted as an item not written.
TEST(HandleEdits, AFileChangedSinceItWasListedIsRefused) {
    for (const int page : {kArchives, kDatafiles}) {
        SCOPED_TRACE(page);
        Host host;
        host.ui.boxes[static_cast<int>(vorlen::Box::AutoConvert)] = false;
        const std::string name = page == kArchives ? "game.forge" : "Rock.data";
        host.Open(page, name);
        Bytes changed = ReadFile(host.Here(name));
        changed.push_back(0);
        WriteFile(host.Here(name), changed);
        const std::string what = page == kArchives ? "archive" : "datafile";
        const std::string refused =
            "! The " + what + " has changed since it was loaded; nothing written. Open it again.";
        for (const bool remove : {false, true}) {
            host.ui.log.clear();
            host.ui.focused = 0;
            if (remove) {
                host.commands.Remove();
            } else {
                host.ui.dialogAnswers.push_back(host.Here(page == kArchives ? "small.data" : "Tex.dds").string());
                host.commands.Replace();
            }
            if (page == kDatafiles && remove) {
                // Records are removed by the classic call alone, which the plug-in does not offer.
                EXPECT_EQ(host.ui.log, std::vector<std::string>{"! Plugin doesn't have data file removal support."});
                continue;
            }
            EXPECT_EQ(host.ui.log, std::vector<std::string>{refused});
            EXPECT_EQ(host.commands.LastOutcome().gaveUp, 1);
            EXPECT_EQ(host.commands.LastOutcome().written, 0);
        }
        EXPECT_FALSE(fs::exists(host.Here(page == kArchives ? "gameNEW.forge" : "RockNEW")));
        EXPECT_TRUE(host.ui.errors.empty());
    }
}

// The rebuilds under them, called as any host calls them: their flags and lists are checked, and
// a handle over bytes in memory has no file to write beside.
TEST(HandleEdits, TheRebuildsRefuseBadCalls) {
    testing_support::TempDir dir;
    WriteFile(dir.Path() / "game.forge", Archive());
    WriteFile(dir.Path() / "Rock.data", Datafile());
    WriteFile(dir.Path() / "small.data", Datafile(100, 8));
    const vorlen::DLL_record &plugin = testing_support::RealPlugin();
    ASSERT_TRUE(vorlen::PluginArchive::EditsOffered(plugin));
    ASSERT_TRUE(vorlen::PluginDatafile::EditsOffered(plugin));
    vorlen::PluginArchive archive(plugin, dir / "game.forge");
    vorlen::PluginDatafile datafile(plugin, dir / "Rock.data");
    vorlen::PluginDatafile entry(plugin, dir / "game.forge", 0);
    ASSERT_TRUE(entry.Opened());

    struct Case {
        const char *what;
        std::function<void()> call;
        const char *text; // part of the error text
    };
    const std::string small = dir / "small.data";
    const Case cases[] = {
        {"an unknown flag",
         [&] {
             archive.RebuildWith({{1, small}}, {}, 4);
         },
         "does not offer: 4"},
        {"a removal of two",
         [&] {
             archive.RebuildWith({{0, {}}, {1, {}}}, {}, VorlenRebuildRemove);
         },
         "lists one item, not 2"},
        {"a removal outside the list", [&] { archive.Remove(3); }, "No item 3"},
        {"a replacement outside the list", [&] { archive.Replace(-1, small); }, "No item -1"},
        {"a datafile's removal",
         [&] {
             datafile.RebuildWith({{0, {}}}, {}, VorlenRebuildRemove);
         },
         "does not offer: 2"},
        {"an entry's datafile in memory", [&] { entry.Replace(0, small); }, "held in memory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.call();
            ADD_FAILURE() << "no failure";
        } catch (const vorlen::HostFailure &e) {
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 3);

    // Flags 0 with an output is the handles' own rebuild; a named output is written there.
    ASSERT_TRUE(archive.RebuildWith({{1, small}}, dir / "with.forge", 0));
    ASSERT_TRUE(archive.Rebuild({{1, small}}, dir / "plain.forge"));
    EXPECT_EQ(ReadFile(dir.Path() / "with.forge"), ReadFile(dir.Path() / "plain.forge"));
    ASSERT_TRUE(archive.RebuildWith({{1, {}}}, dir / "removed.forge", VorlenRebuildRemove));
    EXPECT_EQ(vorlen::PluginArchive(plugin, dir / "removed.forge").Count(), 2);
}

} // namespace
