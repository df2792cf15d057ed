// The host's commands through the window's test double, on real stand-in plug-ins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "commands.h"
#include "datafile_builder.h"
#include "fake_ui.h"
#include "forge_builder.h"
#include "plugin_folder.h"

using testing_support::FakeUi;
using testing_support::Lib;
using testing_support::PluginFolder;
using testing_support::TestPlugin;
using testing_support::WorkingFolder;
using testing_support::WriteText;
using vorlen::Box;
using vorlen::kArchives;
using vorlen::kDatafiles;
using vorlen::kOptions;

namespace {

// Environment settings of the stand-in plug-ins, undone at the end of the scope.
class Env {
public:
    // The pointer itself is kept for the destructor, so the name has to outlive the object; the
    // callers pass literals. The value is needed only here.
    Env(const char *name, const char *value) : name_(name) { vorlen::platform::SetEnvironment(name, value); }
    // The variable is removed, not put back to an earlier value, so two objects for the same name
    // must not overlap: the inner one would end the outer one's setting too.
    ~Env() { vorlen::platform::UnsetEnvironment(name_); }

private:
    const char *name_;
};

// A host with the given plug-ins (source kind, file name), scanned from a fresh folder that
// stays the working folder for the test.
class Host {
public:
    // The files have to lie in the folder before the scan. The members are built in the order of
    // their declaration, so the working folder has already changed when this body runs.
    explicit Host(std::initializer_list<std::pair<std::string, std::string>> plugins) : cwd_(folder_.Path()) {
        for (const auto &[kind, name] : plugins)
            folder_.Add(TestPlugin(kind), name);
        commands.ScanPlugins();
        // Drops what the scan logged, so that a test can compare the whole log with the lines of
        // its own commands.
        ui.log.clear();
    }
    // Writes into the working folder and returns the full path, the form in which the expected
    // "call" lines quote it. A name may be used again with other bytes, as the tag test does with
    // f.bin.
    std::string File(const std::string &name, const std::string &bytes) {
        WriteText(folder_.Path() / name, bytes);
        return folder_ / name;
    }
    // The answer has to be queued before the command, because the dialog is answered from the
    // queue while the command runs.
    void Open(int page, const std::string &path) {
        ui.dialogAnswers.push_back(path);
        commands.OpenWithDialog(page);
    }
    // Looks through the whole log, so a test that repeats an action has to clear the log first or
    // an older line would satisfy the check.
    bool Logged(const std::string &line) const { return std::find(ui.log.begin(), ui.log.end(), line) != ui.log.end(); }
    // Keeps only the lines that begin with "call ", which record the plug-in operations with their
    // arguments, and leaves out the host's own messages. The order of the calls is preserved.
    std::vector<std::string> Calls() const {
        std::vector<std::string> calls;
        for (const auto &l : ui.log)
            if (l.rfind("call ", 0) == 0) calls.push_back(l);
        return calls;
    }
    const PluginFolder &Folder() const { return folder_; }

    FakeUi ui;
    // Built from ui, so it has to be declared after it; it is then also destroyed first.
    vorlen::Commands commands{ui};

private:
    // Has to stand before cwd_, which is built from this folder's path and is destroyed before the
    // folder is.
    PluginFolder folder_;
    WorkingFolder cwd_;
};

} // namespace

// Without plug-ins the command ends with a single line before a dialog is shown, but the suggested
// name is emptied even then.
TEST(Open, NoPluginsMeansNoDialog) {
    Host host({});
    host.ui.dialogName = "left over";
    host.commands.OpenWithDialog(kArchives);
    EXPECT_EQ(host.ui.log, std::vector<std::string>{"No plugins loaded!"});
    EXPECT_TRUE(host.ui.dialogNamesShown.empty());
    EXPECT_EQ(host.ui.dialogName, ""); // cleared before anything else
}

// A cancelled dialog changes nothing. A confirmed one empties the list and sets the path before a
// plug-in is looked for, so both changes remain although no plug-in takes the file.
TEST(Open, CancelKeepsTheListAndConfirmEmptiesItFirst) {
    Host host({{"full", Lib("full")}});
    // The list is filled directly, so there is something to lose without opening a file first.
    host.ui.lists[kArchives] = {{"old", true}};
    host.ui.dialogAnswers.push_back(std::nullopt);
    host.commands.OpenWithDialog(kArchives);
    EXPECT_EQ(host.ui.lists[kArchives].size(), 1u);
    EXPECT_TRUE(host.ui.log.empty());

    std::string other = host.File("other.bin", "nothing that matches");
    host.Open(kArchives, other);
    EXPECT_TRUE(host.ui.lists[kArchives].empty());
    EXPECT_EQ(host.ui.paths[kArchives], other);
    EXPECT_EQ(host.ui.log, std::vector<std::string>{"Couldn't find any plugins that could handle this filetype."});
}

// Both copies accept the same tag, so only their order decides. That order comes from the folder
// listing and not from the initializer, which is why the test asks for it.
TEST(Open, FirstMatchingPluginInLoadOrderLoadsTheFile) {
    Host host({{"full", Lib("one")}, {"full", Lib("two")}});
    auto order = host.Folder().ListingOrder();
    std::string archive = host.File("a.full", "FULLARC and more");
    host.Open(kArchives, archive);
    EXPECT_EQ(host.ui.log.front(), "Found a file of type: Type " + order[0]);
    // Plug-in numbers start at 1, so the first in load order gives image 1; 0 stands for "None" in
    // the selector.
    EXPECT_EQ(host.ui.tabImage[kArchives], 1);
    // One call only: the second copy is not asked to load once the first has matched. The last
    // argument is the expand box, here off.
    EXPECT_EQ(host.Calls(), std::vector<std::string>{"call VorlenLoad " + archive + " 0"});
    ASSERT_EQ(host.ui.lists[kArchives].size(), 3u);
    EXPECT_EQ(host.ui.lists[kArchives][0].text, "a");
    EXPECT_FALSE(host.ui.lists[kArchives][0].ticked);
}

TEST(Open, TagsAreComparedAtTheirOffsetAndNeedTheWholeTag) {
    Host host({{"minimal", Lib("mini")}, {"full", Lib("full")}});
    auto order = host.Folder().ListingOrder();
    // The numbers follow the listing order, which the test cannot know beforehand: the full
    // plug-in is 1 if it is listed first and otherwise 2.
    int fullId = order[0] == Lib("full") ? 1 : 2;
    // The tag "ZZ" at offset 8 needs 8 + 2 = 10 bytes. The first file has exactly 10 and matches;
    // the second has 9 and must be refused without reading past its end.
    const std::pair<std::string, bool> files[] = {
        {"12345678ZZ", true}, // second archive tag of the full plug-in, at offset 8
        {"12345678Z", false}, // shorter than offset + length
        {"FULLAR", false},    // a prefix of the tag
        {"xFULLARC", false},  // the tag at the wrong offset
    };
    for (const auto &[bytes, matches] : files) {
        host.ui.log.clear();
        host.Open(kArchives, host.File("f.bin", bytes));
        EXPECT_EQ(host.Logged("Found a file of type: Type " + Lib("full")), matches) << bytes;
        if (matches) EXPECT_EQ(host.ui.tabImage[kArchives], fullId);
    }
}

TEST(Open, ItemLinesAreAddedUnchangedAndExpandedIsPassed) {
    Host host({{"full", Lib("full")}});
    Env lines("TESTPLUGIN_LINES", "  lead;two  blanks;caf\xE9");
    host.ui.boxes[static_cast<int>(Box::ExpandInfo)] = true;
    std::string archive = host.File("a.full", "FULLARC");
    host.Open(kArchives, archive);
    EXPECT_TRUE(host.Logged("call VorlenLoad " + archive + " 1"));
    ASSERT_EQ(host.ui.lists[kArchives].size(), 3u);
    EXPECT_EQ(host.ui.lists[kArchives][0].text, "  lead (expanded)");
    EXPECT_EQ(host.ui.lists[kArchives][1].text, "two  blanks (expanded)");
    EXPECT_EQ(host.ui.lists[kArchives][2].text, "caf\xE9 (expanded)");
}

// The selector counts from 1 in load order, with 0 for no choice. Forcing narrows the search to
// one plug-in but does not skip the tag check; for datafiles the second box does that.
TEST(Open, ForcingPicksThePluginOrFails) {
    Host host({{"minimal", Lib("mini")}, {"full", Lib("full")}});
    auto order = host.Folder().ListingOrder();
    int fullId = order[0] == Lib("full") ? 1 : 2;
    std::string mini = host.File("m.bin", "MINI file");
    host.ui.boxes[static_cast<int>(Box::ForcePlugin)] = true;

    host.ui.selector = 0; // "None": detection as if forcing were off
    host.Open(kArchives, mini);
    EXPECT_TRUE(host.Logged("Found a file of type: Type " + Lib("mini")));

    host.ui.log.clear();
    host.ui.selector = fullId; // forced, but its tags do not match
    host.Open(kArchives, mini);
    // The minimal plug-in would accept this file, as the open before showed, but it is not tried
    // while another one is forced.
    EXPECT_EQ(host.ui.log, std::vector<std::string>{"Couldn't find any plugins that could handle this filetype."});

    host.ui.log.clear();
    host.ui.boxes[static_cast<int>(Box::DoNotCheck)] = true; // datafiles open with the forced one all the same
    host.Open(kDatafiles, mini);
    EXPECT_TRUE(host.Logged("Found a file of type: Type " + Lib("full")));
    EXPECT_TRUE(host.Logged("call VorlenDataLoad " + mini + " 0"));
    EXPECT_EQ(host.ui.tabImage[kDatafiles], fullId);

    // Two plug-ins are loaded, so 3 is one past the last number. Both pages report the bad choice
    // and then the ordinary failure, and the skipped tag check does not help the datafile page.
    for (int page : {kArchives, kDatafiles}) {
        host.ui.log.clear();
        host.ui.selector = 3; // no such plug-in
        host.Open(page, mini);
        EXPECT_EQ(host.ui.log, (std::vector<std::string>{"! Error forcing plugin?",
                                                         "Couldn't find any plugins that could handle this filetype."}))
            << page;
    }
}

// With the check off and nothing forced, a datafile without a tag goes to the last plug-in in load
// order: of two that is order[1], with number 2.
TEST(Open, DatafilesWithoutTagCheckGoToTheLastPlugin) {
    Host host({{"full", Lib("a")}, {"full", Lib("b")}});
    auto order = host.Folder().ListingOrder();
    host.ui.boxes[static_cast<int>(Box::DoNotCheck)] = true;
    std::string data = host.File("d.bin", "no tag here");
    host.Open(kDatafiles, data);
    EXPECT_TRUE(host.Logged("Found a file of type: Type " + order[1]));
    EXPECT_EQ(host.ui.tabImage[kDatafiles], 2);
    // The same box does nothing for archives.
    host.ui.log.clear();
    host.Open(kArchives, data);
    EXPECT_EQ(host.ui.log, std::vector<std::string>{"Couldn't find any plugins that could handle this filetype."});
}

// The autoconvert box is on from the start in the window double; the test only turns it off near
// the end. The list must hold exactly one item, which the single line provides.
TEST(Open, AutoconvertExtractsALoneItem) {
    Host host({{"full", Lib("full")}});
    auto order = host.Folder().ListingOrder();
    Env lines("TESTPLUGIN_LINES", "only");
    std::string archive = host.File("a.bin", "FULLARC");
    std::string data = host.File("d.bin", "FULLDAT");
    // This box becomes the last argument of the extract calls, which is 1 here and 0 in the tests
    // that leave it off.
    host.ui.boxes[static_cast<int>(Box::DumpMode)] = true;

    // Archives: the extraction without a word of the host; datafiles: between two lines.
    host.Open(kArchives, archive);
    std::vector<std::string> expected = {"Found a file of type: Type " + order[0], "call VorlenLoad " + archive + " 0",
                                         "call VorlenExtract 0 1"};
    EXPECT_EQ(host.ui.log, expected);
    host.ui.log.clear();
    host.Open(kDatafiles, data);
    expected = {"Found a file of type: Type " + order[0], "call VorlenDataLoad " + data + " 0", "Autoextracting...",
                "call VorlenDataExtract 0 1", "Done."};
    EXPECT_EQ(host.ui.log, expected);

    // Off, or more than one item: no extraction.
    host.ui.boxes[static_cast<int>(Box::AutoConvert)] = false;
    host.ui.log.clear();
    // The file still gives a single item, so only the box that was turned off can explain the
    // missing extraction.
    host.Open(kDatafiles, data);
    EXPECT_FALSE(host.Logged("Autoextracting..."));
}

// The load succeeds and the log ends there. Unlike the Extract menu command, which names a missing
// operation, the automatic extraction leaves no message.
TEST(Open, AutoconvertIsSkippedSilentlyWithoutAnExtractOperation) {
    Host host({{"loader", Lib("loader")}});
    Env lines("TESTPLUGIN_LINES", "only");
    std::string data = host.File("d.bin", "FULLDAT");
    host.Open(kDatafiles, data);
    EXPECT_EQ(host.ui.log, (std::vector<std::string>{"Found a file of type: Type " + Lib("loader"),
                                                     "call VorlenDataLoad " + data + " 0"}));
}

TEST(Open, AFileThatCannotBeReadShowsTheErrorBox) {
    Host host({{"full", Lib("full")}});
    // Goes past the dialog with a path that was not written. The failure appears in the error box
    // and not in the log, and the list stays empty.
    host.commands.OpenFile(kArchives, (host.Folder().Path() / "missing.bin").string());
    ASSERT_EQ(host.ui.errors.size(), 1u);
    EXPECT_NE(host.ui.errors[0].find("missing.bin"), std::string::npos);
    EXPECT_TRUE(host.ui.lists[kArchives].empty());
    EXPECT_TRUE(host.ui.log.empty());
}

TEST(Extract, CountsTheTrueResultsOfTheTickedItems) {
    Host host({{"full", Lib("full")}});
    Env lines("TESTPLUGIN_LINES", "0;1;2;3;4;5");
    // Makes the extraction of item 2 return false. The item is still called, and the loop goes on
    // after it, but it is not counted.
    Env no("TESTPLUGIN_FALSE", "2");
    host.Open(kArchives, host.File("a.bin", "FULLARC"));
    for (int i : {0, 1, 2, 3, 5})
        host.ui.lists[kArchives][static_cast<size_t>(i)].ticked = true;
    host.ui.log.clear();
    host.commands.Extract();
    // Five items are ticked and item 2 reports false, so 5 - 1 = 4 are counted. Item 4 is not
    // ticked and gets no call.
    EXPECT_EQ(host.ui.log,
              (std::vector<std::string>{"call VorlenExtract 0 0", "call VorlenExtract 1 0", "call VorlenExtract 2 0",
                                        "call VorlenExtract 3 0", "call VorlenExtract 5 0", "4 files extracted."}));
    // The bar and the event processing advance once for each of the six items, ticked or not. The
    // bar counts from 0, so the end of six items is 5 of 5.
    ASSERT_EQ(host.ui.progress.size(), 6u);
    EXPECT_EQ(host.ui.progress.back(), std::make_pair(5, 5));
    EXPECT_EQ(host.ui.processEventsCalls, 6);

    for (auto &item : host.ui.lists[kArchives])
        item.ticked = false;
    host.ui.log.clear();
    // Nothing ticked is not an error: the loop runs without a call and still prints its count.
    host.commands.Extract();
    EXPECT_EQ(host.ui.log, std::vector<std::string>{"0 files extracted."});
}

// With 200 items the number of steps of the bar is left open; only its last position is fixed, 199
// of 199, although the single ticked item lies far before the end.
TEST(Extract, OneTickedOfManyIsTheOnlyCallAndTheBarStillReachesTheEnd) {
    Host host({{"full", Lib("full")}});
    std::string lines;
    for (int i = 0; i < 200; ++i)
        lines += (i ? ";" : "") + std::to_string(i);
    Env env("TESTPLUGIN_LINES", lines.c_str());
    host.Open(kArchives, host.File("a.bin", "FULLARC"));
    ASSERT_EQ(host.ui.lists[kArchives].size(), 200u);
    host.ui.lists[kArchives][137].ticked = true;
    host.ui.log.clear();
    host.ui.progress.clear();
    host.ui.processEventsCalls = 0;
    host.commands.Extract();
    EXPECT_EQ(host.ui.log, (std::vector<std::string>{"call VorlenExtract 137 0", "1 files extracted."}));
    ASSERT_FALSE(host.ui.progress.empty());
    EXPECT_EQ(host.ui.progress.back(), std::make_pair(199, 199));
}

TEST(Extract, AnUnexpectedFailureEndsTheLoopWithTheErrorBox) {
    Host host({{"full", Lib("full")}});
    host.Open(kArchives, host.File("a.bin", "FULLARC"));
    for (auto &item : host.ui.lists[kArchives])
        item.ticked = true;
    host.ui.log.clear();
    // Set after the open, so the load has already gone through and only the extraction fails.
    Env fail("TESTPLUGIN_FAIL", "VorlenExtract");
    host.commands.Extract();
    // The box names the operation and the file of the plug-in. A failure differs from a false
    // result here: false lets the loop go on, while this ends it.
    EXPECT_EQ(host.ui.errors, std::vector<std::string>{"VorlenExtract failed in " + Lib("full")});
    EXPECT_TRUE(host.ui.log.empty()); // no further item, no count line
    // The bar is moved before the item is called, so the failing first item has left one entry.
    EXPECT_EQ(host.ui.progress.size(), 1u);
}

TEST(Extract, CommandsStartedDuringTheLoopAreRefusedWithALine) {
    Host host({{"full", Lib("full")}});
    host.Open(kArchives, host.File("a.bin", "FULLARC"));
    for (auto &item : host.ui.lists[kArchives])
        item.ticked = true;
    host.ui.log.clear();
    // Gives Information an item to work on, so that only the running loop can be the reason for
    // its refusal.
    host.ui.focused = 0;
    int round = 0;
    // The loop lets the window handle events before it calls an item, so commands can arrive while
    // it runs. The counter admits only the second round, which falls between the calls for items 0
    // and 1.
    host.ui.onProcessEvents = [&] {
        if (round++ != 1) return;
        host.commands.Information();
        host.commands.Extract();
        host.commands.SelectNone();
        host.commands.OpenWithDialog(kArchives);
    };
    host.commands.Extract();
    // Four commands give four refusals, and the outer loop then goes on with item 1 and counts all
    // three items as if nothing had happened.
    EXPECT_EQ(host.ui.log, (std::vector<std::string>{"call VorlenExtract 0 0", vorlen::kBusyLine, vorlen::kBusyLine,
                                                     vorlen::kBusyLine, vorlen::kBusyLine, "call VorlenExtract 1 0",
                                                     "call VorlenExtract 2 0", "3 files extracted."}));
    EXPECT_TRUE(host.ui.dialogNamesShown.size() == 1); // the open's dialog of the test only
    // The refused SelectNone must not have touched the ticks that the running loop still reads.
    EXPECT_TRUE(host.ui.lists[kArchives][0].ticked);
}

TEST(Extract, AStopRequestEndsTheLoopAfterTheCurrentItem) {
    Host host({{"full", Lib("full")}});
    host.Open(kArchives, host.File("a.bin", "FULLARC"));
    for (auto &item : host.ui.lists[kArchives])
        item.ticked = true;
    host.ui.log.clear();
    int round = 0;
    // Rounds count from 0 and come before the item's call, so round 2 is reached with items 0 and
    // 1 done. The request is noticed before item 2 is called, and the count of finished items is
    // still printed.
    host.ui.onProcessEvents = [&] {
        if (round++ == 2) host.commands.RequestStop(); // as a close request between items 1 and 2
    };
    host.commands.Extract();
    EXPECT_EQ(host.ui.log, (std::vector<std::string>{"call VorlenExtract 0 0", "call VorlenExtract 1 0",
                                                     vorlen::kStoppedLine, "2 files extracted."}));
    EXPECT_FALSE(host.commands.Running());
    host.ui.onProcessEvents = nullptr;
    host.ui.log.clear();
    // A request made while idle must not be kept, or the following Extract would stop at once
    // instead of reaching its three items.
    host.commands.RequestStop(); // nothing runs: the next loop is not affected
    host.commands.Extract();
    EXPECT_EQ(host.ui.log.back(), "3 files extracted.");
}

TEST(Menu, TheWindowIsRepaintedBeforeLongPluginCalls) {
    Host host({{"full", Lib("full")}});
    host.Open(kArchives, host.File("a.bin", "FULLARC"));
    // The open's dialog closed before the load was called.
    ASSERT_FALSE(host.ui.repaintsAt.empty());
    // A repaint is recorded with the length of the log at that moment. The log was empty after the
    // scan, so 0 means that the window was repainted before the load was announced or called.
    EXPECT_EQ(host.ui.repaintsAt[0], 0u);
    host.ui.focused = 1;
    host.ui.log.clear();
    host.ui.repaintsAt.clear();
    host.ui.dialogAnswers.push_back(host.File("new.bin", "x"));
    host.commands.Replace();
    host.commands.Remove();
    ASSERT_EQ(host.ui.log.size(), 2u);
    // Each plug-in call comes after a repaint that followed the dialog or the menu.
    EXPECT_EQ(host.ui.repaintsAt, (std::vector<size_t>{0, 1}));
}

// The minimal plug-in lacks these operations, yet no message says so: an empty list or a page
// without a list ends the command before the operation is looked up. Extract does not even print a
// count of 0.
TEST(Menu, CommandsDoNothingOnAnEmptyListOrAnotherPage) {
    Host host({{"minimal", Lib("mini")}});
    host.ui.focused = 0;
    for (int page : {kArchives, kDatafiles, kOptions}) {
        host.ui.page = page;
        host.commands.Information();
        host.commands.Extract();
        host.commands.Add();
        host.commands.Replace();
        host.commands.Remove();
    }
    EXPECT_TRUE(host.ui.log.empty());
    EXPECT_TRUE(host.ui.dialogNamesShown.empty());
}

TEST(Menu, MissingOperationsAreNamedAndTheLatestOpenDecidesThePlugin) {
    Host host({{"full", Lib("full")}, {"minimal", Lib("mini")}});
    auto order = host.Folder().ListingOrder();
    // Like the other plug-in numbers this one counts from 1 in listing order.
    int miniId = order[0] == Lib("mini") ? 1 : 2;
    host.Open(kArchives, host.File("a.bin", "FULLARC"));
    // A datafile opened with the minimal plug-in makes it current for both pages.
    host.ui.boxes[static_cast<int>(Box::ForcePlugin)] = true;
    host.ui.boxes[static_cast<int>(Box::DoNotCheck)] = true;
    host.ui.selector = miniId;
    // The content has no tag; it is the forced plug-in together with the skipped check that lets
    // the open succeed.
    host.Open(kDatafiles, host.File("d.bin", "whatever"));
    host.ui.log.clear();
    host.ui.focused = 0;
    host.ui.page = kArchives;
    host.commands.Information();
    host.commands.Extract();
    host.commands.Add();
    host.commands.Replace();
    host.commands.Remove();
    // The archive on this page was loaded by the full plug-in, which has the operations. The
    // messages show that the commands use the plug-in of the latest open and not the one that
    // filled the list.
    EXPECT_EQ(host.ui.log, (std::vector<std::string>{"! Plugin doesn't have archive file information support.",
                                                     "! Plugin doesn't have archive file extraction support.",
                                                     "! Plugin doesn't have archive file adding support.",
                                                     "! Plugin doesn't have archive file replacement support.",
                                                     "! Plugin doesn't have archive file removal support."}));
    // Add and Replace look for the operation before they ask for a file, so the user does not
    // choose one in vain.
    EXPECT_EQ(host.ui.dialogNamesShown.size(), 2u); // the two opens; none of the menu commands
}

TEST(Menu, DataPageMissingOperationMessages) {
    Host host({{"minimal", Lib("mini")}});
    // One item is enough to get past the empty-list check, and no file has to be opened for the
    // missing operations to be named.
    host.ui.lists[kDatafiles] = {{"x", true}};
    host.ui.page = kDatafiles;
    host.ui.focused = 0;
    host.commands.Information();
    host.commands.Extract();
    host.commands.Add();
    host.commands.Replace();
    host.commands.Remove();
    EXPECT_EQ(host.ui.log, (std::vector<std::string>{"! Plugin doesn't have data file information support.",
                                                     "! Plugin doesn't have data file extraction support.",
                                                     "! Plugin doesn't have data file adding support.",
                                                     "! Plugin doesn't have data file replacement support.",
                                                     "! Plugin doesn't have data file removal support."}));
}

// These two commands work on the focused item and ignore the ticks: nothing is ticked here, and
// item 2 is still passed on.
TEST(Menu, InformationAndRemovePassTheFocusedItem) {
    Host host({{"full", Lib("full")}});
    host.Open(kArchives, host.File("a.bin", "FULLARC"));
    host.ui.log.clear();
    host.ui.focused = 2;
    host.commands.Information();
    host.commands.Remove();
    host.ui.focused = -1; // without a focused item nothing is called
    host.commands.Information();
    host.commands.Remove();
    EXPECT_EQ(host.ui.log, (std::vector<std::string>{"call VorlenFileInfo 2 0", "call VorlenRemove 2 0"}));
}

TEST(Menu, ReplaceSuggestsANameAndAddLeavesAllFilesFilter) {
    // For archives the name is the text before the gap, so leading blanks leave nothing. For
    // datafiles it is the trimmed text between the first two " - ": "1 -  padded  - 2 - 3" gives
    // "padded". One separator gives nothing, and none gives the whole line.
    const std::tuple<int, const char *, const char *> cases[] = {
        {kArchives, "a.bin        (1.00 KB)", "a.bin"},
        {kArchives, "  spaced name", ""},
        {kArchives, "plain.bin", "plain.bin"},
        {kDatafiles, "0000A1B2 - Tex_Rock - Texture data", "Tex_Rock"},
        {kDatafiles, "A - B", ""},
        {kDatafiles, "no separators", "no separators"},
        {kDatafiles, "1 -  padded  - 2 - 3", "padded"},
    };
    for (const auto &[page, item, expected] : cases)
        EXPECT_EQ(vorlen::ReplaceSuggestion(page, item), expected) << item;

    Host host({{"full", Lib("full")}});
    Env lines("TESTPLUGIN_LINES", "first;0000A1B2 - Tex_Rock - Texture data");
    host.Open(kDatafiles, host.File("d.bin", "FULLDAT"));
    EXPECT_EQ(host.ui.filter.rfind("All Files|*.*|", 0), 0u);
    host.ui.page = kDatafiles;
    host.ui.focused = 1;
    // The new file lies in another folder, which becomes the output folder; the working folder stays.
    const std::filesystem::path working = std::filesystem::current_path();
    // The folder has to exist before the file is written into it.
    std::filesystem::create_directory(host.Folder().Path() / "elsewhere");
    std::string replacement = host.File("elsewhere/new.bin", "x");
    host.ui.dialogAnswers.push_back(replacement);
    host.ui.log.clear();
    host.commands.Replace();
    // The name, with the extension of the file a texture is replaced from.
    EXPECT_EQ(host.ui.dialogNamesShown.back(), "Tex_Rock.dds");
    // The filter follows the kind of item, here a texture. The two direct calls below show the
    // choice by name ending for text and the plain filter on the archive page.
    EXPECT_EQ(host.ui.filter, "Pictures (DDS, PNG, TGA)|*.dds;*.png;*.tga|All Files|*.*");
    EXPECT_EQ(vorlen::ReplaceFilter(kDatafiles, "Menu_Strings.txt"), "Text files|*.txt|All Files|*.*");
    EXPECT_EQ(vorlen::ReplaceFilter(kArchives, "Rock.data"), "*.*");
    EXPECT_EQ(host.ui.log, std::vector<std::string>{"call VorlenDataReplace " + replacement + " 1"});
    // Outputs go beside the chosen file without a change of the process's working folder, on which
    // relative paths depend.
    EXPECT_EQ(std::filesystem::path(host.commands.OutputFolder()), host.Folder().Path() / "elsewhere");
    EXPECT_EQ(std::filesystem::current_path(), working);

    // A marker value, so that the "*.*" checked below can only have been set by Add.
    host.ui.filter = "reset";
    host.ui.dialogAnswers.push_back(replacement);
    host.commands.Add();
    EXPECT_EQ(host.ui.filter, "*.*");
    EXPECT_EQ(host.ui.log.back(), "call VorlenDataAdd " + replacement + " 1");
}

TEST(Selection, PatternRule) {
    // A lone "*" matches everything, an empty pattern nothing. Anything else is searched for as
    // plain text, ignoring the case of ASCII letters only, so "*.dds" needs a real asterisk. "aab"
    // in "xAaAB" fails at position 1 and fits at position 2, so the search has to resume one
    // character on and not after the failed part.
    const std::tuple<const char *, const char *, bool> cases[] = {
        {"*", "anything", true}, {"*", "", true},         {"", "text", false},       {"tex", "Tex_Rock", true},
        {"tex", "TEXT", true},   {"tex", "Mesh", false},  {"*.dds", "a.dds", false}, {"*.dds", "X*.DDS", true},
        {"?", "a?b", true},      {"\xE9", "\xC9", false}, {"ab", "xaBy", true},      {"aab", "xAaAB", true},
        {"abc", "ab", false},    {"abc", "abxabC", true},
    };
    for (const auto &[pattern, text, expected] : cases)
        EXPECT_EQ(vorlen::MatchesPattern(pattern, text), expected) << pattern << " / " << text;
}

TEST(Selection, SelectTicksMatchesAndReportsTheCount) {
    Host host({{"full", Lib("full")}});
    Env lines("TESTPLUGIN_LINES", "Tex_Rock;TEXT;Mesh");
    host.Open(kArchives, host.File("a.bin", "FULLARC"));
    host.ui.lists[kArchives][2].ticked = true; // not a match: keeps its tick
    host.ui.promptAnswers.push_back(std::string("tex"));
    host.commands.SelectMatching();
    // The double records a prompt as title, question and preset, joined by bars.
    EXPECT_EQ(host.ui.prompts.back(), "Selection|What do you want to search for?|*");
    // The number is that of the matches, Tex_Rock and TEXT. Mesh keeps its older tick and is not
    // counted, although three items are now ticked.
    EXPECT_EQ(host.ui.messages.back(), "2 items selected.");
    for (const auto &item : host.ui.lists[kArchives])
        EXPECT_TRUE(item.ticked);

    host.commands.SelectNone();
    // The preset is "*" again although "tex" was searched for before: this command does not offer
    // its last pattern, unlike Find.
    host.ui.promptAnswers.push_back(std::nullopt); // cancelled: the preset "*" selects all
    host.commands.SelectMatching();
    EXPECT_EQ(host.ui.messages.back(), "3 items selected.");
    host.commands.InvertSelection();
    EXPECT_FALSE(host.ui.lists[kArchives][0].ticked);
    host.ui.lists[kArchives][1].ticked = true;
    host.commands.InvertSelection();
    EXPECT_TRUE(host.ui.lists[kArchives][0].ticked);
    EXPECT_FALSE(host.ui.lists[kArchives][1].ticked);

    host.ui.page = kOptions;
    // The options page has no list, so the count is 0 and the ticks of the archive page stay as
    // they were.
    host.commands.SelectMatching();
    EXPECT_EQ(host.ui.messages.back(), "0 items selected.");
    host.commands.SelectAll(); // other pages: nothing
    EXPECT_FALSE(host.ui.lists[kArchives][1].ticked);
}

TEST(Selection, FindScrollsToTheNextMatchBelowTheTopItem) {
    Host host({{"full", Lib("full")}});
    Env lines("TESTPLUGIN_LINES", "alpha;beta;gamma;alpha2");
    host.Open(kArchives, host.File("a.bin", "FULLARC"));
    host.ui.promptAnswers.push_back(std::string("alpha"));
    // The search starts one below the top item, so "alpha" at 0 is passed over and "alpha2" at 3
    // is found.
    host.commands.FindNext();
    EXPECT_EQ(host.ui.prompts.back(), "Find|What do you want to search for?|*");
    EXPECT_EQ(host.ui.top[kArchives], 3);     // the last item is looked at too
    EXPECT_EQ(host.ui.current[kArchives], 3); // and is the one Space ticks
    const size_t logged = host.ui.log.size();
    host.commands.FindNext();                 // preset is the last search; nothing below the top: unchanged
    EXPECT_EQ(host.ui.prompts.back(), "Find|What do you want to search for?|alpha");
    EXPECT_EQ(host.ui.top[kArchives], 3);
    ASSERT_EQ(host.ui.log.size(), logged + 1);
    EXPECT_EQ(host.ui.log.back(), "Find: no item below the top one matches \"alpha\".");

    // Back at the top, "*" matches the very next item, so the list moves by exactly one.
    host.ui.top[kArchives] = 0;
    host.ui.promptAnswers.push_back(std::string("*"));
    host.commands.FindNext();
    EXPECT_EQ(host.ui.top[kArchives], 1);
    EXPECT_EQ(host.ui.current[kArchives], 1);

    // An empty pattern matches nothing and leaves the list where it is, and the prompt after it
    // offers "*" and not an empty text.
    host.ui.promptAnswers.push_back(std::string(""));
    host.commands.FindNext();
    EXPECT_EQ(host.ui.top[kArchives], 1);
    host.commands.FindNext();
    EXPECT_EQ(host.ui.prompts.back(), "Find|What do you want to search for?|*");

    host.ui.page = kOptions; // other pages: the pattern is not remembered
    host.ui.promptAnswers.push_back(std::string("beta"));
    host.commands.FindNext();
    EXPECT_EQ(host.commands.LastSearch(), "*");
}

namespace {

using vorlen::ReplaceAnswer;
namespace fs = std::filesystem;

// The real plug-in behind the commands in a fresh working folder, with the archive game.forge
// there holding entries of the given names and texts.
struct IrvaneHost {
    // The entries are a list of pairs and not a map, because their order decides which of two
    // equal file names is written first. The texts become the raw content of the entries. The log
    // is not cleared after the scan, unlike in Host.
    explicit IrvaneHost(const std::vector<std::pair<std::string, std::string>> &entries) : cwd(folder.Path()) {
        folder.Add(IRVANE_PATH, Lib("irvane"));
        commands.ScanPlugins();
        forge_fixture::ArchivePlan plan;
        for (const auto &[name, text] : entries) {
            forge_fixture::EntryPlan entry;
            entry.name = name;
            entry.data.content.assign(text.begin(), text.end());
            plan.entries.push_back(entry);
        }
        testing_support::WriteFile(Here("game.forge"), forge_fixture::BuildForge(plan).bytes);
    }
    // Built from the current folder, so it is right only while cwd is in force.
    fs::path Here(const std::string &name) const { return fs::current_path() / name; }
    std::string Text(const std::string &name) const {
        const auto bytes = testing_support::ReadFile(Here(name));
        return std::string(bytes.begin(), bytes.end());
    }
    void OpenArchive() {
        ui.dialogAnswers.push_back(Here("game.forge").string());
        commands.OpenWithDialog(kArchives);
    }
    // Ticks everything and then clears the log, so that the log holds only the lines of this one
    // command and not those of the open.
    void ExtractAll() {
        for (auto &item : ui.lists[kArchives])
            item.ticked = true;
        ui.log.clear();
        commands.Extract();
    }
    bool Logged(const std::string &line) const { return std::find(ui.log.begin(), ui.log.end(), line) != ui.log.end(); }

    // The order of the members matters: cwd is built from folder, and commands from ui.
    PluginFolder folder;
    WorkingFolder cwd;
    FakeUi ui;
    vorlen::Commands commands{ui};
};

std::string Kept(const std::string &name) {
    return "! Not writing \"" + name + "\": a file of that name is there already and is kept.";
}

} // namespace

// In the first case e0 is replaced, e1 is kept, and the answer for e2 also covers e3 and e4:
// "nonnn" after three questions. In the last case e1 is kept and e2 to e4 are not reached, so they
// stay old without a question.
TEST(Overwrite, AnswersDecideForTheItemForTheRestOfTheCommandOrStopIt) {
    struct Case {
        const char *what;
        std::vector<ReplaceAnswer> answers;
        const char *replaced; // per entry: n = extracted over the old file, o = the old file kept
        size_t asked;
        bool stopped;
    };
    const Case cases[] = {
        {"one by one, then all", {ReplaceAnswer::Overwrite, ReplaceAnswer::Skip, ReplaceAnswer::OverwriteAll}, "nonnn",
         3, false},
        {"skip all", {ReplaceAnswer::SkipAll}, "ooooo", 1, false},
        {"skip, then all", {ReplaceAnswer::Skip, ReplaceAnswer::OverwriteAll}, "onnnn", 2, false},
        {"cancel keeps that file and stops the loop", {ReplaceAnswer::Overwrite, ReplaceAnswer::Cancel}, "noooo", 2,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<std::string, std::string>> entries;
        for (int i = 0; i < 5; ++i)
            entries.emplace_back("e" + std::to_string(i) + ".data", "new " + std::to_string(i));
        IrvaneHost host(entries);
        // Every output has an old file in its way, so an entry is written without a question only
        // because of an earlier "all" answer.
        for (const auto &entry : entries)
            WriteText(host.Here(entry.first), "old");
        host.OpenArchive();
        host.ui.replaceAnswers.assign(c.answers.begin(), c.answers.end());
        host.ExtractAll();
        int written = 0;
        for (size_t i = 0; i < entries.size(); ++i) {
            const bool replaced = c.replaced[i] == 'n';
            written += replaced;
            EXPECT_EQ(host.Text(entries[i].first), replaced ? entries[i].second : "old") << i;
        }
        // Ends the test on a wrong count, since the next line reads the first question.
        ASSERT_EQ(host.ui.replaceAsked.size(), c.asked);
        EXPECT_EQ(host.ui.replaceAsked[0], host.Here("e0.data").string());
        EXPECT_EQ(host.Logged(vorlen::kStoppedLine), c.stopped);
        EXPECT_EQ(host.ui.log.back(), std::to_string(written) + " files extracted.");
        // The last question was about entry asked - 1. Its file is reported as kept after Skip,
        // SkipAll and Cancel, but not after OverwriteAll: with three questions ending in that
        // answer, e2 has no such line.
        EXPECT_EQ(host.Logged(Kept("e" + std::to_string(c.asked - 1) + ".data")),
                  c.answers.back() != ReplaceAnswer::OverwriteAll);

        // The answers last for one command: the next one asks again.
        host.ui.replaceAnswers = {ReplaceAnswer::SkipAll};
        host.ExtractAll();
        // One more question for five files: SkipAll covers the remaining four, and an earlier
        // OverwriteAll no longer counts.
        EXPECT_EQ(host.ui.replaceAsked.size(), c.asked + 1);
        EXPECT_EQ(host.ui.log.back(), "0 files extracted.");
    }
}

// The folder part of an entry name is dropped, so three of the four entries lead to x.data. The
// first one is written and the two later ones give up.
TEST(Overwrite, OutputsOfOneCommandNeverReplaceEachOther) {
    IrvaneHost host({{"a/x.data", "first"}, {"b/x.data", "second"}, {"x.data", "third"}, {"y.data", "fourth"}});
    host.OpenArchive();
    host.ExtractAll();
    EXPECT_EQ(host.Text("x.data"), "first");
    EXPECT_EQ(host.Text("y.data"), "fourth");
    const std::string clash = "! Not writing \"x.data\": an earlier item of this run wrote a file of that name.";
    EXPECT_EQ(std::count(host.ui.log.begin(), host.ui.log.end(), clash), 2);
    EXPECT_EQ(host.ui.log.back(), "2 files extracted.");
    // The user is asked only about files that were there before the command; a clash within one
    // run is settled without a question.
    EXPECT_TRUE(host.ui.replaceAsked.empty());
    EXPECT_EQ(host.commands.LastOutcome().gaveUp, 2);

    // The next command finds what the earlier one wrote: it asks once per name, and the items
    // after the first of a name still clash.
    host.ExtractAll();
    // No answers are queued, and the double then answers with Overwrite, so both files are written
    // again and the count is 2 once more.
    EXPECT_EQ(host.ui.replaceAsked, (std::vector<std::string>{host.Here("x.data").string(), host.Here("y.data").string()}));
    EXPECT_EQ(std::count(host.ui.log.begin(), host.ui.log.end(), clash), 2);
    EXPECT_EQ(host.ui.log.back(), "2 files extracted.");
}

TEST(Overwrite, AutoconvertAndRebuildsAskBeforeReplacingTheUsersFiles) {
    {
        // Merely opening an archive of one entry beside the user's edited copy of it.
        IrvaneHost host({std::pair<std::string, std::string>("Lone.data", "from the archive")});
        // Has to be there before the archive is opened, because the open itself extracts the lone
        // entry.
        WriteText(host.Here("Lone.data"), "edited");
        host.ui.replaceAnswers = {ReplaceAnswer::Skip};
        host.OpenArchive();
        EXPECT_EQ(host.ui.replaceAsked, std::vector<std::string>{host.Here("Lone.data").string()});
        EXPECT_EQ(host.Text("Lone.data"), "edited");
        EXPECT_TRUE(host.Logged(Kept("Lone.data")));
    }
    // Remove after Replace: the rebuilt archive of the Replace is the user's now.
    IrvaneHost host({{"e0.data", "zero"}, {"e1.data", "one"}});
    host.ui.boxes[static_cast<int>(Box::AutoConvert)] = false;
    host.OpenArchive();
    fixtures::DataRecord item{.typeId = 0xDA431C16, .name = "Item", .id = 5, .payload = testing_support::Bytes(40, 7)};
    testing_support::WriteFile(host.Here("new.data"), fixtures::DatafileBytes(fixtures::HeadRecord(), {item}));
    host.ui.focused = 0;
    host.ui.dialogAnswers.push_back(host.Here("new.data").string());
    host.commands.Replace();
    // The rebuilt archive goes to gameNEW.forge beside game.forge. No such file existed yet, so
    // nothing was asked, and its hash now serves as the reference for the two removals.
    const uint64_t replaced = testing_support::HashFile(host.Here("gameNEW.forge"));
    EXPECT_TRUE(host.ui.replaceAsked.empty());

    host.ui.focused = 1;
    host.ui.replaceAnswers = {ReplaceAnswer::Skip};
    // Would write the same gameNEW.forge again. After Skip the hash has to be unchanged, and the
    // item counts as given up.
    host.commands.Remove();
    EXPECT_EQ(host.ui.replaceAsked, std::vector<std::string>{host.Here("gameNEW.forge").string()});
    EXPECT_EQ(testing_support::HashFile(host.Here("gameNEW.forge")), replaced);
    EXPECT_EQ(host.commands.LastOutcome().gaveUp, 1);

    host.commands.Remove(); // answered Overwrite this time
    EXPECT_EQ(host.ui.replaceAsked.size(), 2u);
    // A different hash shows that the second Remove really replaced the file after its question.
    EXPECT_NE(testing_support::HashFile(host.Here("gameNEW.forge")), replaced);
}
