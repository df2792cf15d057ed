// The commands over the real plug-in's handles: the list and Information come from a handle of
// the listed file, and a classic call after such a list acts on that file, never on another.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "commands.h"
#include "datafile_builder.h"
#include "fake_ui.h"
#include "forge_builder.h"
#include "game_builder.h"
#include "plugin_archive.h"
#include "plugin_folder.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Lib;
using vorlen::Box;
using vorlen::kArchives;
using vorlen::kDatafiles;

// Each test gets its own plug-in folder, which is also its working folder, and a fake UI that
// feeds the commands their page, focus and dialog answers and records their log, errors and lists.
// Files written through Here land beside the plug-in.
class HandleListing : public testing::Test {
protected:
    using Bytes = testing_support::Bytes;

    HandleListing() : cwd_(folder_.Path()) {
        folder_.Add(IRVANE_PATH, Lib("irvane"));
        commands.ScanPlugins();
        ui.boxes[static_cast<int>(Box::AutoConvert)] = false;
        // The replacement that ReplaceFocused hands to the dialog. It is written once here, so it
        // exists before a test asks for a replace.
        fixtures::DataRecord item{.typeId = game_fixture::kRawType, .name = "New", .id = 5, .payload = Bytes(40, 7)};
        testing_support::WriteFile(Here("new.data"), fixtures::DatafileBytes(fixtures::HeadRecord(), {item}));
    }
    fs::path Here(const std::string &name) const { return folder_.Path() / name; }
    // The entries all get the same 100 bytes and time, so only their names and number tell two
    // archives apart. Writing over an archive that is already open is how the tests make its
    // listing out of date.
    void WriteArchive(const std::string &name, const std::vector<std::string> &entries) {
        forge_fixture::ArchivePlan plan;
        for (const std::string &entry : entries) {
            forge_fixture::EntryPlan e;
            e.name = entry;
            e.unixtime = 86400;
            e.data.content = forge_fixture::NoiseBytes(100, 1);
            plan.entries.push_back(e);
        }
        testing_support::WriteFile(Here(name), forge_fixture::BuildForge(plan).bytes);
    }
    // The answer has to be queued before the command runs, because the command asks the dialog for
    // its path. The page stays set, so a later Information or ReplaceFocused works on what was
    // opened here.
    void Open(int page, const std::string &name) {
        ui.page = page;
        ui.dialogAnswers.push_back(Here(name).string());
        commands.OpenWithDialog(page);
    }
    void ReplaceFocused(int focused) {
        ui.focused = focused;
        ui.dialogAnswers.push_back(Here("new.data").string());
        commands.Replace();
    }
    // The entries of the archive `name` as the plug-in lists them.
    std::vector<std::string> Entries(const std::string &name) {
        // Does not rely on the listing the commands hold: a new PluginArchive is opened on the
        // file with the registry's current plug-in, so the names are those on the disk now.
        vorlen::DLL_record plugin;
        commands.Registry().CurrentPlugin(plugin);
        vorlen::PluginArchive archive(plugin, Here(name).string());
        std::vector<std::string> names;
        for (int32_t i = 0; i < archive.Count(); ++i)
            names.push_back(archive.ItemAt(i).name);
        return names;
    }
    // The order of these members matters: cwd_ is built from folder_'s path and commands from ui,
    // so folder_ and ui must be declared before them. Destruction runs the other way and leaves
    // folder_ for last.
    testing_support::PluginFolder folder_;
    testing_support::WorkingFolder cwd_;
    testing_support::FakeUi ui;
    vorlen::Commands commands{ui};
};

} // namespace

TEST_F(HandleListing, TheListAndInformationComeFromHandlesOfTheListedFile) {
    WriteArchive("game.forge", {"one.data", "two.data"});
    testing_support::WriteFile(Here("rock.data"), game_fixture::RockDatafile(1));
    for (bool expanded : {false, true}) {
        SCOPED_TRACE(expanded);
        ui.boxes[static_cast<int>(Box::ExpandInfo)] = expanded;
        // The whole log is compared after the open, so lines left from the first round would break
        // the second.
        ui.log.clear();
        Open(kArchives, "game.forge");
        const std::string path = Here("game.forge").string();
        EXPECT_EQ(ui.log, (std::vector<std::string>{"Found a file of type: Prince of Persia 2008", "Opening " + path,
                                                    "+ Number of files: 2"}));
        ASSERT_EQ(ui.lists[kArchives].size(), 2u);
        // Compares two booleans: the name padded to 16 characters and then a parenthesis must be
        // there with ExpandInfo on, and must not be there with it off.
        EXPECT_EQ(ui.lists[kArchives][0].text.starts_with("one.data        ("), expanded);
        EXPECT_TRUE(ui.lists[kArchives][1].text.starts_with("two.data"));

        ui.log.clear();
        ui.focused = 1;
        commands.Information();
        ASSERT_EQ(ui.log.size(), 3u) << "no open's lines again";
        EXPECT_EQ(ui.log[0], "Filename: two.data");
        EXPECT_TRUE(ui.log[1].starts_with("Packed size : ")) << ui.log[1];
        EXPECT_TRUE(ui.log[2].starts_with("Time : ")) << ui.log[2];
    }
    // The plug-in gives no information on datafiles, classic or through handles.
    Open(kDatafiles, "rock.data");
    ASSERT_FALSE(ui.lists[kDatafiles].empty());
    ui.log.clear();
    ui.focused = 0;
    commands.Information();
    EXPECT_EQ(ui.log, std::vector<std::string>{"! Plugin doesn't have data file information support."});
    EXPECT_TRUE(ui.errors.empty()) << ui.errors.front();
}

TEST_F(HandleListing, AClassicReplaceAfterAHandleListingActsOnTheFileListed) {
    // The plug-in as one that lists through its handles but replaces through its classic call.
    commands.Registry().current->record.opArchiveRebuildWith = nullptr;
    WriteArchive("a.forge", {"a0.data", "a1.data"});
    WriteArchive("b.forge", {"b0.data", "b1.data", "b2.data"});
    Open(kArchives, "a.forge");
    ReplaceFocused(0);
    EXPECT_EQ(Entries("aNEW.forge"), (std::vector<std::string>{"a0.data", "a1.data"}));
    Open(kArchives, "b.forge");
    // Index 2 exists in b.forge but not in a.forge, which has two entries, so a replace that still
    // acted on the earlier file could not give these three names.
    ReplaceFocused(2);
    EXPECT_EQ(Entries("bNEW.forge"), (std::vector<std::string>{"b0.data", "b1.data", "b2.data"}));
    EXPECT_TRUE(ui.errors.empty()) << ui.errors.front();
    // The classic load behind the Replace showed none of its lines.
    EXPECT_EQ(std::count(ui.log.begin(), ui.log.end(), "Opening " + Here("b.forge").string()), 1);

    // Nor does it load a file that is no longer the one listed.
    const uint64_t rebuilt = testing_support::HashFile(Here("bNEW.forge"));
    Open(kArchives, "a.forge");
    // The list still shows two entries while the file now has three. Index 1 is valid in both, so
    // the refusal must come from noticing the change and not from an index out of range.
    WriteArchive("a.forge", {"a0.data", "a1.data", "a2.data"});
    ReplaceFocused(1);
    EXPECT_EQ(ui.errors, std::vector<std::string>{"The archive has changed since it was listed; open it again."});
    // This is still the rebuild made from the two-entry archive; one made from the changed file
    // would list a2.data as well.
    EXPECT_EQ(Entries("aNEW.forge"), (std::vector<std::string>{"a0.data", "a1.data"}));
    EXPECT_EQ(testing_support::HashFile(Here("bNEW.forge")), rebuilt);
}

TEST_F(HandleListing, InformationOnAFileChangedSinceItWasListedIsRefused) {
    WriteArchive("game.forge", {"one.data", "two.data"});
    Open(kArchives, "game.forge");
    ASSERT_EQ(ui.lists[kArchives].size(), 2u);
    // Entry 1 is two.data before and after the change, so Information has to be refused even
    // though the focused name still matches.
    WriteArchive("game.forge", {"one.data", "two.data", "three.data"});
    ui.log.clear();
    ui.focused = 1;
    commands.Information();
    EXPECT_EQ(ui.errors, std::vector<std::string>{"The archive has changed since it was listed; open it again."});
    EXPECT_TRUE(ui.log.empty()) << ui.log.front();
}
