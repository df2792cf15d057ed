// The registry's list and cursor, and the loader on real shared libraries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include <filesystem>

#include "commands.h"
#include "display_text.h"
#include "dll_handler.h"
#include "fake_ui.h"
#include "platform/program.h"
#include "plugin_folder.h"

using testing_support::FakeUi;
using testing_support::Lib;
using testing_support::PluginFolder;
using testing_support::TestPlugin;
using testing_support::WorkingFolder;
using vorlen::DLL_record;
using vorlen::TDLLhandler;

namespace {

namespace fs = std::filesystem;

// ".", then the platform's separator: how the scan names the libraries of its folder.
std::string Here() { return std::string(".") + char(fs::path::preferred_separator); }

// Runs one scan in its constructor and keeps the results for the test to read. The ui member
// stands before commands because members are built in that order and commands is constructed with
// a reference to it.
struct Scan {
    FakeUi ui;
    vorlen::Commands commands{ui};
    explicit Scan(const PluginFolder &folder) {
        // The working folder is changed for the constructor only; relative library paths in the
        // records therefore refer to a folder that is no longer current when the test reads them.
        WorkingFolder cwd(folder.Path());
        commands.ScanPlugins();
    }
    TDLLhandler &registry() { return commands.Registry(); }
    // Follows the nodes' links instead of calling FirstPlugin and NextPlugin, so the registry's
    // cursor stays where the scan left it. The records are copies in list order.
    std::vector<DLL_record> Records() {
        std::vector<DLL_record> out;
        for (vorlen::NodeDesc *n = registry().first; n; n = n->next)
            out.push_back(n->record);
        return out;
    }
};

} // namespace

TEST(Registry, IdsFollowAddOrderAndTheCursorStaysInTheList) {
    TDLLhandler registry;
    DLL_record none;
    none.displayName = "untouched";
    // With an empty list CurrentPlugin must leave its argument alone, which the preset name shows.
    registry.CurrentPlugin(none);
    EXPECT_EQ(none.displayName, "untouched");
    EXPECT_FALSE(registry.FirstPlugin());
    EXPECT_FALSE(registry.NextPlugin());
    EXPECT_FALSE(registry.SelectPlugin(1));

    for (const char *name : {"one", "two", "three"}) {
        DLL_record r;
        r.displayName = name;
        r.id = 99; // replaced by the registry
        registry.AddPlugin(r);
    }
    DLL_record current;
    // Adding moves the cursor to the new node, so the third record is current without any select.
    registry.CurrentPlugin(current);
    EXPECT_EQ(current.displayName, "three");
    EXPECT_EQ(current.id, 3);
    EXPECT_EQ(registry.count, 3);

    ASSERT_TRUE(registry.FirstPlugin());
    std::vector<int> ids;
    // FirstPlugin already stands on the first node, so the record is read before NextPlugin moves
    // on; testing NextPlugin first would lose id 1.
    do {
        registry.CurrentPlugin(current);
        ids.push_back(current.id);
    } while (registry.NextPlugin());
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(registry.NextPlugin()); // on the last node it stays there
    registry.CurrentPlugin(current);
    EXPECT_EQ(current.id, 3);

    EXPECT_TRUE(registry.SelectPlugin(2));
    registry.CurrentPlugin(current);
    EXPECT_EQ(current.displayName, "two");
    // The cursor stands on id 2 when the first bad id is tried, so reading id 3 afterwards shows
    // that a failed select moves it to the end instead of leaving it in place.
    for (int bad : {0, 4, -1}) {
        EXPECT_FALSE(registry.SelectPlugin(bad));
        registry.CurrentPlugin(current);
        EXPECT_EQ(current.id, 3) << bad; // a failed select leaves the last node current
    }
}

TEST(Registry, PluginTextIsShownAsUtf8WithLatin1Fallback) {
    // Bytes that are not valid UTF-8 are taken one by one as Latin-1: E9 is U+00E9 and becomes C3
    // A9. The surrogate ED A0 80 thus turns into three characters of two bytes each, while the
    // valid four-byte sequence passes through unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},               // UTF-8 stays
        {"caf\xE9", "caf\xC3\xA9"},                   // a lone Latin-1 byte
        {"\xC3", "\xC3\x83"},                         // a cut sequence
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"}, // an encoded surrogate is no UTF-8
        {"\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!"},
    };
    for (const auto &[bytes, shown] : cases)
        EXPECT_EQ(vorlen::DisplayText(bytes), shown) << bytes;
}

TEST(Registry, TerminalTextEscapesControlCharacters) {
    // The explicit length 7 keeps the zero byte and what follows it in the string. The literals
    // with 9b are split because a hex escape takes in all hex digits after it, so the 3 and 1 of
    // "31m" would otherwise become part of the escape.
    const std::pair<std::string, std::string> cases[] = {
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {"\x1b[2J\x7f", "\\x1b[2J\\x7f"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"csi\x9b"
         "31m",
         "csi\\x9b31m"}, // a lone byte read as the C1 control U+009B
        {"csi\xC2\x9B"
         "31m",
         "csi\\x9b31m"},                                  // the same control in UTF-8
        {"caf\xC3\xA9 \xC2\xA0", "caf\xC3\xA9 \xC2\xA0"}, // printable text, no-break space included
        {"a\\b", "a\\b"},                                 // a backslash stays as it is
    };
    for (const auto &[bytes, shown] : cases)
        EXPECT_EQ(vorlen::TerminalText(bytes), shown) << shown;
}

TEST(Registry, TextsOfARecord) {
    // The number counts thousandths: 1200 gives 1 and 200, and 5 is padded to 005. For -1500 the
    // sign appears once, before the whole part.
    const std::pair<int32_t, const char *> versions[] = {{850, "0.850"}, {1200, "1.200"},   {5, "0.005"},
                                                         {0, "0.000"},   {-1500, "-1.500"}, {123456, "123.456"}};
    for (const auto &[v, text] : versions)
        EXPECT_EQ(vorlen::VersionText(v), text);
    DLL_record r;
    // Both groups are printed even when the record offers no operation at all.
    EXPECT_EQ(vorlen::CapabilityText(r), "A: D:");
    r.displayName = "X";
    r.version = 850;
    // The value 1 merely makes these pointers non-null, which is what the text depends on; they
    // must not be called. Load gives O and remove gives - in the archive group, data extract gives
    // E in the data group.
    r.opLoad = reinterpret_cast<VorlenLoadFn>(1);
    r.opRemove = reinterpret_cast<VorlenIndexFn>(1);
    r.opDataExtract = reinterpret_cast<VorlenIndexFlagFn>(1);
    EXPECT_EQ(vorlen::SelectorText(r), "X v 0.850   A:O- D:E");
}

TEST(Loader, ScanBindsDescribesAndListsEachPlugin) {
    PluginFolder folder;
    folder.Add(TestPlugin("full"), Lib("alpha"));
    folder.Add(TestPlugin("noinfo"), Lib("beta"));
    folder.Add(TestPlugin("minimal"), Lib("gamma"));
    auto cwdBefore = std::filesystem::current_path();
    Scan scan(folder);
    EXPECT_EQ(std::filesystem::current_path(), cwdBefore);

    // Ids, selector items and images follow the listing order; the rejected library takes none.
    std::vector<std::string> loaded;
    // The order in which a folder lists its files is not fixed, so the expected order is taken
    // from the folder itself, less the library that is rejected.
    for (const auto &name : folder.ListingOrder())
        if (name != Lib("beta")) loaded.push_back(name);
    auto records = scan.Records();
    ASSERT_EQ(records.size(), 2u);
    // The selector holds one item more than there are plug-ins, so the record at index k belongs
    // to item k + 1, the same number as its id.
    ASSERT_EQ(scan.ui.selectorItems.size(), 3u);
    EXPECT_EQ(scan.ui.images.size(), 2u);
    // The filter begins with the entry for all files, and each loaded plug-in appends its own pair
    // in id order.
    std::string filter = "All Files|*.*";
    for (size_t k = 0; k < records.size(); ++k) {
        const DLL_record &r = records[k];
        EXPECT_EQ(r.id, static_cast<int>(k + 1));
        EXPECT_EQ(r.libraryPath, Here() + loaded[k]);
        EXPECT_EQ(r.displayName, "Test " + loaded[k]);
        bool full = loaded[k] == Lib("alpha");
        EXPECT_EQ(scan.ui.selectorItems[k + 1], full ? "Test " + Lib("alpha") + " v 1.200   A:OEI+R- D:OEI+R-"
                                                     : "Test " + Lib("gamma") + " v 0.850   A: D:");
        EXPECT_EQ(r.archiveTagCount, full ? 2 : 1);
        EXPECT_EQ(r.dataTagCount, full ? 1 : 0);
        ASSERT_EQ(r.archiveTags->size(), static_cast<size_t>(r.archiveTagCount));
        // The text is built from the tag's stored length, so the comparison does not depend on a
        // zero byte after the tag.
        EXPECT_EQ(std::string(reinterpret_cast<const char *>((*r.archiveTags)[0].bytes),
                              static_cast<size_t>((*r.archiveTags)[0].length)),
                  full ? "FULLARC" : "MINI");
        EXPECT_TRUE(r.icon && r.icon->empty()); // no "gameicon" in these, still one image each
        filter += full ? "|Full files|*.full" : "|Mini files|*.mini";
    }
    EXPECT_EQ(scan.ui.filter, filter);

    auto &log = scan.ui.log;
    EXPECT_NE(
        std::find(log.begin(), log.end(), "- " + Here() + Lib("beta") + " is missing vital Vorlen interface functions"),
        log.end());
    EXPECT_EQ(log.back(), "Loaded 2 game plugins.");
    // Tags are asked for with the highest index, -1 and no array for an empty kind.
    EXPECT_NE(std::find(log.begin(), log.end(), "call VorlenTags -1 2"), log.end());
    // The full plug-in has two archive tags, so its highest index is 1; the minimal one has no
    // data tags, which gives the -1 above.
    EXPECT_NE(std::find(log.begin(), log.end(), "call VorlenTags 1 1"), log.end());
    // The cursor rests on the last plug-in loaded.
    DLL_record current;
    scan.registry().CurrentPlugin(current);
    EXPECT_EQ(current.id, 2);
}

TEST(Loader, SkipsTheCompressionLibraryFoldersHiddenFilesAndNonLibraries) {
    // The names to be skipped hold copies of a plug-in that loads, so the name alone must keep
    // them out; any that got through would add a record.
    PluginFolder folder;
    // The compression library's names in any letter case, a hidden file, another platform's suffix.
    std::vector<std::string> names = {Lib(".hidden"), std::string("full") + (Lib("") == ".so" ? ".dll" : ".so")};
    for (std::string upper : vorlen::kSkippedLibraryNames) {
        std::string lower = upper, mixed = upper;
        std::transform(upper.begin(), upper.end(), lower.begin(), [](char c) { return char(std::tolower(c)); });
        // Lowering every second letter from index 1 on turns a name like ABCD into AbCd, which a
        // check for all upper or all lower case would miss.
        for (size_t i = 1; i < mixed.size(); i += 2)
            mixed[i] = lower[i];
        names.insert(names.end(), {upper, lower, mixed});
    }
    for (const std::string &name : names)
        folder.Add(TestPlugin("full"), name);
    folder.Add(TestPlugin("full"), Lib("lzo2")); // only begins with lzo: a plug-in
    testing_support::WriteText(folder.Plugins() / Lib("junk"), "not a library");
    // A folder with a library's suffix checks that the suffix alone does not make an entry a
    // plug-in.
    std::filesystem::create_directory(folder.Plugins() / Lib("folder"));
    Scan scan(folder);
    auto records = scan.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].libraryPath, Here() + Lib("lzo2"));
    // The unloadable file is passed over without a line in the log, unlike a library that loads
    // but lacks the interface functions.
    for (const auto &line : scan.ui.log)
        EXPECT_EQ(line.find("junk"), std::string::npos) << line;
}

TEST(Loader, PluginFoldersAreTheProgramsThenTheUsers) {
    testing_support::TempDir dir;
    // No file is created at this path, so the folders must follow from the path alone.
    const fs::path program = dir.Path() / "bin" / Lib("vorlen");
    const fs::path beside = dir.Path() / "bin" / "plugins";
    // The relative part may climb with "..", and paths compare by their text, so the expected
    // folder is normalised first.
    const fs::path installed = (dir.Path() / "bin" / VORLEN_PLUGIN_RELDIR).lexically_normal();
    const fs::path data = dir.Path() / "data";
    struct Case {
        const char *what;
        bool besideExists, userExists;
        fs::path program, userData;
        std::vector<fs::path> folders;
    };
    // The order in each list matters, the program's folder before the user's. An empty path stands
    // for an unknown location: without a program, the existing folder beside it is not returned.
    const Case cases[] = {
        {"beside the program", true, false, program, data, {beside}},
        {"else the installation's, even when missing", false, false, program, data, {installed}},
        {"then the user's when it exists", true, true, program, data, {beside, data / "plugins"}},
        {"the user's folder once when it is the program's", true, true, program, dir.Path() / "bin", {beside}},
        {"no user's folder known", false, true, program, {}, {installed}},
        {"no program known", true, true, {}, data, {data / "plugins"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from nothing, as folders left by the case before would change which
        // ones exist; removing a missing folder is no error.
        fs::remove_all(dir.Path() / "bin");
        fs::remove_all(data);
        if (c.besideExists) fs::create_directories(beside);
        if (c.userExists) fs::create_directories(data / "plugins");
        EXPECT_EQ(vorlen::PluginFolders(c.program, c.userData), c.folders);
    }
}

// The scan without a chosen folder, in the test program: its folder has no plug-ins, and the
// working folder's "plugins" is not looked at.
TEST(Loader, TheWorkingFoldersPluginsAreNeverLoaded) {
#ifdef _WIN32
    const char *userVariable = "APPDATA";
#else
    const char *userVariable = "XDG_DATA_HOME";
#endif
    // The second folder stays empty and serves as the user's data folder, so plug-ins installed
    // for whoever runs the test cannot enter the scan.
    testing_support::TempDir dir, data;
    fs::create_directory(dir.Path() / "plugins");
    fs::copy_file(TestPlugin("full"), dir.Path() / "plugins" / Lib("full"));
    const char *saved = std::getenv(userVariable);
    // The value is copied before the variable changes; afterwards the pointer only tells whether
    // it was set, so an unset variable is unset again and not left empty.
    const std::string savedValue = saved ? saved : "";
    vorlen::platform::SetEnvironment(userVariable, data.Path().string());
    FakeUi ui;
    vorlen::Commands commands(ui);
    {
        // The block ends the stay in the temporary folder as soon as the scan is done.
        WorkingFolder cwd(dir.Path());
        commands.ScanPlugins();
    }
    if (saved)
        vorlen::platform::SetEnvironment(userVariable, savedValue);
    else
        vorlen::platform::UnsetEnvironment(userVariable);
    EXPECT_EQ(commands.Registry().count, 0);
    ASSERT_FALSE(ui.log.empty());
    EXPECT_EQ(ui.log.front(),
              "Plugins folder: " + vorlen::PluginFolders(vorlen::platform::ProgramFile(), {})[0].string());
    EXPECT_EQ(ui.log.back(), "No plugins in the plugins directory?");
    // The scan logs an existing plug-ins folder in canonical form, so the temporary path is
    // resolved the same way; an unresolved link in it could hide a match.
    for (const std::string &line : ui.log)
        EXPECT_EQ(line.find(fs::canonical(dir.Path()).string()), std::string::npos) << line;
    EXPECT_EQ(ui.filter, "All Files|*.*");
}

TEST(Loader, AFailingDescriptionShowsTheErrorAndTheScanGoesOn) {
    PluginFolder folder;
    folder.Add(TestPlugin("full"), Lib("a"));
    folder.Add(TestPlugin("minimal"), Lib("b"));
    // The variable must be set before the scan loads the libraries, and it is cleared before the
    // checks so that a failed assertion cannot leave it set for later tests.
    vorlen::platform::SetEnvironment("TESTPLUGIN_FAIL", "VorlenInfo");
    Scan scan(folder);
    vorlen::platform::UnsetEnvironment("TESTPLUGIN_FAIL");
    EXPECT_EQ(scan.ui.errors, std::vector<std::string>{"VorlenInfo failed in " + Lib("a")});
    auto records = scan.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].displayName, "Test " + Lib("b"));
    // The failed library uses up no id, so the other gets 1 whichever of the two is listed first.
    EXPECT_EQ(records[0].id, 1);
}

TEST(Loader, IrvaneDescribesItselfToTheRealHost) {
    PluginFolder folder;
    folder.Add(IRVANE_PATH, Lib("irvane"));
    Scan scan(folder);
    ASSERT_EQ(scan.ui.selectorItems.size(), 2u);
    EXPECT_EQ(scan.ui.selectorItems[1], "Irvane (Prince of Persia 2008) v 0.850   A:OEIR- D:OER");
    auto records = scan.Records();
    ASSERT_EQ(records.size(), 1u);
    const DLL_record &r = records[0];
    EXPECT_EQ(r.typeName, "Prince of Persia 2008");
    EXPECT_EQ(scan.ui.filter, "All Files|*.*|Forge files (POP4)|*.forge");
    ASSERT_EQ(r.archiveTags->size(), 1u);
    EXPECT_EQ((*r.archiveTags)[0].length, 10);
    EXPECT_EQ(r.dataTags->size(), 27u);
    ASSERT_FALSE(r.icon->empty()); // the "gameicon" export: a PNG file
    // A PNG signature has the letters PNG from its second byte on, hence index 1.
    EXPECT_EQ((*r.icon)[1], 'P');
    EXPECT_TRUE(r.opLastError);
    EXPECT_FALSE(r.opAdd);
    EXPECT_FALSE(r.opDataAdd);
    EXPECT_FALSE(r.opDataFileInfo);
    EXPECT_FALSE(r.opDataRemove);
    // Comparing the whole log also shows that the scan reported nothing else, such as a missing
    // function.
    EXPECT_EQ(scan.ui.log, (std::vector<std::string>{"Plugins folder: " + fs::canonical(folder.Plugins()).string(),
                                                     "Loaded 1 game plugins."}));
}

TEST(Loader, APluginFindsTheLibrariesBesideItInThePluginsFolder) {
    PluginFolder folder;
    folder.Add(TestPlugin("withdep"), Lib("withdep"));
    // The dependency keeps its own file name because the system's loader looks it up by the name
    // recorded in the plug-in.
    folder.Add(TEST_DEP_PATH, fs::path(TEST_DEP_PATH).filename().string());
    Scan scan(folder);
    // The dependency lies in the scanned folder as well, so a count of 1 also shows that it is not
    // listed as a plug-in.
    ASSERT_EQ(scan.registry().count, 1) << "the plug-in's own library was not found";
    EXPECT_EQ(scan.Records()[0].version, 4321); // from the library beside it
}
