// vorlen-cli as a script sees it: the real binary, as a copy with a "plugins" folder of copies of
// the stand-in plug-ins beside it, run from a test folder; the full stand-in logs each call as
// "call NAME ARGS" on stderr.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "datafile_builder.h"
#include "forge_builder.h"
#include "mesh_builder.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::WriteText;

// Wraps one word in single quotes so the shell takes it literally. A quote inside closes the
// string, adds an escaped quote and opens it again, so it's becomes 'it'\''s'. An empty string
// becomes '' and still reaches the program as an argument of its own.
std::string Quote(const std::string &s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Takes the bytes as they are, with no newline or encoding conversion, so the carriage returns and
// escape characters that the progress bar tests look for survive.
std::string ReadText(const fs::path &path) {
    auto bytes = testing_support::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Splits at line feeds and drops them. A final line feed adds no empty last line, while an empty
// line in the middle is kept: "a\n\nb\n" gives "a", "" and "b". Empty text gives an empty vector,
// so a caller that takes front() or back() relies on there being some output.
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // An unterminated last line runs to the end of the text; start then becomes size + 1,
        // which ends the loop.
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Compares whole lines, so a message with anything before or after it does not count. Tests that
// know only part of a line search the text with find instead.
bool HasLine(const std::string &text, const std::string &line) {
    auto lines = Lines(text);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// What one run of the program left behind. The output is held as text because the next run
// overwrites the files it was captured in.
struct CliRun {
    // An exit status is 0 to 255, so -1 can never be mistaken for one the program chose.
    int status = -1;
    std::string out;
    std::string err;

    // The stand-in's logged calls of one operation, without the "call NAME " prefix.
    std::vector<std::string> Calls(const std::string &op) const {
        std::vector<std::string> found;
        // The space at the end makes the operation name match in full, so an operation whose name
        // merely begins with this one is not counted. The line "call VorlenExtract 0 1" yields "0
        // 1".
        std::string prefix = "call " + op + " ";
        for (const std::string &line : Lines(err))
            if (line.rfind(prefix, 0) == 0) found.push_back(line.substr(prefix.size()));
        return found;
    }
};

// Each test gets a fixture object of its own, and so new folders and an empty plug-in folder. A
// test first adds the plug-ins it needs, then calls Run as often as it likes and checks the status
// and the two captured streams. Files it creates in dir_ stay there between the runs of that test.
class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        // This also creates bin, which the program is linked into just below.
        fs::create_directories(Plugins());
        // A link where the file system allows it: the program sees its own path either way.
        std::error_code ec;
        // A hard link, not a symbolic one: the program looks for plug-ins by its resolved path, so
        // through a symbolic link it would search beside the built binary and not in this test's
        // folder.
        fs::create_hard_link(VORLEN_CLI_PATH, program_, ec);
        // Linking fails, for one, when the build and the temporary folder are on different file
        // systems. This overload of copy_file throws when it fails too, so no test goes on without
        // a program.
        if (ec) fs::copy_file(VORLEN_CLI_PATH, program_);
        WriteText(dir_.Path() / "arc.full", "FULLARC-archive");
        WriteText(dir_.Path() / "data.full", "FULLDAT-datafile");
    }

    void AddPlugin(const std::string &kind, const fs::path &folder = {}) {
        fs::path to = folder.empty() ? Plugins() : folder;
        fs::copy_file(fs::path(TEST_PLUGIN_DIR) / (kind + ".so"), to / (kind + ".so"));
    }
    void AddIrvane() { fs::copy_file(IRVANE_PATH, Plugins() / "irvane.so"); }
    // The plug-in folder beside the program.
    fs::path Plugins() const { return dir_.Path() / "bin" / "plugins"; }

    // Runs vorlen-cli in the test folder; `env` holds NAME=VALUE settings for the stand-in. The
    // user's data folder is one without plug-ins unless `env` names another. `shell` runs in the
    // same shell first (a ulimit).
    CliRun Run(const std::vector<std::string> &args, const std::vector<std::string> &env = {},
               const std::string &shell = "") {
        std::string command =
            "cd " + Quote(dir_.Path().string()) + (shell.empty() ? "" : " && " + shell) +
            " && env -u TESTPLUGIN_LINES -u TESTPLUGIN_FALSE -u TESTPLUGIN_FAIL -u TESTPLUGIN_GIVEUP" +
            " -u TESTPLUGIN_MARK XDG_DATA_HOME=" + Quote((io_.Path() / "data").string());
        // These come after the default XDG_DATA_HOME, and env lets the later of two assignments
        // win; that is how a test names a user's data folder of its own.
        for (const std::string &e : env)
            command += " " + Quote(e);
        command += " " + Quote(program_);
        for (const std::string &a : args)
            command += " " + Quote(a);
        // Captured outside the test folder, so that listing that folder shows only what the
        // program wrote. The names are fixed, and each run truncates the files of the one before.
        fs::path out = io_.Path() / "stdout", err = io_.Path() / "stderr";
        // With both streams going to files the program sees no terminal, and with /dev/null as its
        // input it cannot wait for a key.
        command += " >" + Quote(out.string()) + " 2>" + Quote(err.string()) + " </dev/null";
        int raw = std::system(command.c_str());
        CliRun run;
        // A program killed by a signal shows up as -1, or as 128 plus the signal number when the
        // shell reports it. Neither equals the 0, 1 or 2 that the tests expect.
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        run.out = ReadText(out);
        run.err = ReadText(err);
        return run;
    }

    std::string Abs(const std::string &name) const { return (dir_.Path() / name).string(); }

    // The selector position of a stand-in, as `plugins` lists it (the scan follows folder order).
    std::string PositionOf(const std::string &kind) {
        // Runs the program once more and takes the text before the tab. All plug-ins must have
        // been added by then, since another one may shift the positions. If the kind is not listed
        // the test is marked as failed, but it goes on with an empty position.
        for (const std::string &line : Lines(Run({"plugins"}).out))
            if (line.find("Test " + kind + ".so v ") != std::string::npos) return line.substr(0, line.find('\t'));
        ADD_FAILURE() << "no plug-in " << kind;
        return "";
    }

    // Must stay above program_, whose initializer uses it: members are initialized in the order
    // they are declared.
    TempDir dir_;
    TempDir io_;
    // Not constant, because a test can point it at another copy of the program; Run reads it
    // afresh each time.
    std::string program_ = (dir_.Path() / "bin" / "vorlen-cli").string();
};

// Of the three libraries noinfo is refused and logged, and takes up no position, so the two others
// are numbered 1 and 2 without a gap.
TEST_F(Cli, PluginsListsSelectorLinesAndTheScanLog) {
    AddPlugin("noinfo");
    AddPlugin("minimal");
    AddPlugin("full");
    CliRun run = Run({"plugins"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(HasLine(run.err, "- ./noinfo.so is missing vital Vorlen interface functions")) << run.err;
    EXPECT_TRUE(HasLine(run.err, "Loaded 2 game plugins.")) << run.err;
    std::vector<std::string> lines = Lines(run.out);
    // This one has to stop the test, because both lines are indexed below.
    ASSERT_EQ(lines.size(), 2u) << run.out;
    std::string mini = "\tTest minimal.so v 0.850   A: D:";
    std::string full = "\tTest full.so v 1.200   A:OEI+R- D:OEI+R-";
    // The scan follows the order of the folder, which depends on the file system. Either plug-in
    // may come first, but the numbers must follow the order of the lines.
    bool minimalFirst = lines[0].find("minimal") != std::string::npos;
    EXPECT_EQ(lines[0], "1" + (minimalFirst ? mini : full));
    EXPECT_EQ(lines[1], "2" + (minimalFirst ? full : mini));
}

// Finding no plug-in is a plain result for the plugins command, which exits 0 with nothing on
// stdout; for a command that has to open a file it is a failure.
TEST_F(Cli, WithoutPluginsTheScanSaysSoAndFilesAreRefused) {
    CliRun scan = Run({"plugins"});
    EXPECT_EQ(scan.status, 0);
    EXPECT_EQ(scan.out, "");
    EXPECT_TRUE(HasLine(scan.err, "No plugins in the plugins directory?")) << scan.err;

    CliRun list = Run({"list", "arc.full"});
    EXPECT_EQ(list.status, 1);
    EXPECT_TRUE(HasLine(list.err, "No plugins loaded!")) << list.err;
}

// The folder beside the program stays empty here, so the one plug-in loaded can only have come
// from the folder named by the option. That name is relative, and is taken from the folder the
// command was started in.
TEST_F(Cli, PluginDirScansAnotherFolderFromTheStartFolder) {
    fs::create_directory(dir_.Path() / "elsewhere");
    AddPlugin("full", dir_.Path() / "elsewhere");
    CliRun run = Run({"--plugin-dir", "elsewhere", "list", "arc.full"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(HasLine(run.err, "Loaded 1 game plugins.")) << run.err;
    EXPECT_EQ(run.out, "0\ta\n1\tb\n2\tc\n");
}

// A copy of vorlen-cli in an installation of its own (bin/ and the plug-in folder beside it),
// run from a test folder whose own "plugins" folder holds a plug-in that must never be loaded.
TEST_F(Cli, PluginFoldersAreTheProgramsThenTheUsersNeverTheWorkingFolders) {
    // The folders are compared as text with those the program logs, so links in the temporary
    // path, if any, have to be resolved first.
    fs::path base = fs::canonical(dir_.Path());
    fs::path bin = base / "opt" / "vorlen" / "bin";
    fs::path beside = bin / "plugins";
    // The configured folder is relative to bin. Normalizing removes any ".." from the joined path,
    // again so that the text equals the logged one.
    fs::path installed = (bin / VORLEN_PLUGIN_RELDIR).lexically_normal();
    fs::path data = base / "data";
    fs::path user = data / "vorlen" / "plugins";
    fs::create_directories(bin);
    fs::create_directories(installed);
    fs::copy_file(VORLEN_CLI_PATH, bin / "vorlen-cli");
    // The link lies beside the working folder's "plugins" folder. A program that searched beside
    // the link instead of beside the file it points to would pick up that folder.
    fs::create_symlink(bin / "vorlen-cli", base / "linked-cli");
    AddPlugin("full", installed);
    fs::create_directory(base / "elsewhere");
    AddPlugin("minimal", base / "elsewhere");
    // The working folder's: a downloaded mod's folder, say.
    fs::create_directory(base / "plugins");
    AddPlugin("noinfo", base / "plugins");
    const fs::path mark = base / "loaded.mark";

    // Absent and Empty are kept apart because they differ for the program: an empty folder beside
    // it is used, and ends the search for the installation's, while an absent one or a plain file
    // does not.
    enum Folder { Absent, Empty, WithPlugin, PlainFile };
    // Puts a folder into the wanted state, clearing it first so that nothing is left from the case
    // before. The kind matters only for WithPlugin. For PlainFile the parent folder must already
    // exist, which holds for bin.
    auto make = [&](const fs::path &folder, Folder state, const char *kind) {
        fs::remove_all(folder);
        if (state == PlainFile) WriteText(folder, "not a folder");
        if (state == Empty || state == WithPlugin) fs::create_directories(folder);
        if (state == WithPlugin) AddPlugin(kind, folder);
    };
    // One arrangement of folders and what must follow from it. The scanned folders are listed in
    // the order the program logs them, and an absent user's folder is not among them.
    struct Case {
        const char *what;
        Folder beside, user;
        std::vector<std::string> options;
        fs::path program;
        std::vector<fs::path> scanned;
        std::vector<std::string> loaded; // in load order
    };
    // The cases fix the order of search: --plugin-dir alone if given, otherwise the folder beside
    // the program or else the installation's, followed by the user's if it exists. Plug-ins of
    // both folders are then numbered as one list.
    const Case cases[] = {
        {"beside the program first", WithPlugin, Absent, {}, bin / "vorlen-cli", {beside}, {"loader"}},
        {"an empty folder beside it still counts", Empty, Absent, {}, bin / "vorlen-cli", {beside}, {}},
        {"else the installation's", Absent, Absent, {}, bin / "vorlen-cli", {installed}, {"full"}},
        {"a plain file is no folder", PlainFile, Absent, {}, bin / "vorlen-cli", {installed}, {"full"}},
        {"started through a link", Absent, Absent, {}, base / "linked-cli", {installed}, {"full"}},
        {"then the user's", Absent, WithPlugin, {}, bin / "vorlen-cli", {installed, user}, {"full", "minimal"}},
        {"an empty user's folder", Absent, Empty, {}, bin / "vorlen-cli", {installed, user}, {"full"}},
        {"--plugin-dir over all",
         WithPlugin,
         WithPlugin,
         {"--plugin-dir", "elsewhere"},
         bin / "vorlen-cli",
         {base / "elsewhere"},
         {"minimal"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        make(beside, c.beside, "loader");
        make(user, c.user, "minimal");
        // A mark left by an earlier case would make the case that loads nothing fail.
        fs::remove(mark);
        program_ = c.program.string();
        std::vector<std::string> args = c.options;
        args.push_back("plugins");
        CliRun run = Run(args, {"XDG_DATA_HOME=" + data.string(), "TESTPLUGIN_MARK=" + mark.string()});
        EXPECT_EQ(run.status, 0) << run.err;
        std::vector<std::string> folders;
        for (const std::string &line : Lines(run.err))
            if (line.rfind("Plugins folder: ", 0) == 0) folders.push_back(line.substr(16));
        std::vector<std::string> expected;
        for (const fs::path &f : c.scanned)
            expected.push_back(f.string());
        EXPECT_EQ(folders, expected) << run.err;
        // The folder must be logged before anything else, ahead of any message about a library in
        // it.
        EXPECT_EQ(Lines(run.err).front(), "Plugins folder: " + c.scanned.front().string());
        // Cuts the kind out of each selector line. In "1", tab, "Test full.so v 1.200", "Test " is
        // at 2 and ".so v " at 11, so the name starts at 7 and is 11 - 2 - 5 = 4 characters long:
        // "full".
        std::vector<std::string> listed;
        for (const std::string &line : Lines(run.out))
            listed.push_back(line.substr(line.find("Test ") + 5, line.find(".so v ") - line.find("Test ") - 5));
        EXPECT_EQ(listed, c.loaded) << run.out;
        // The summary comes last and counts the plug-ins of all scanned folders together: 2 when
        // the installation's and the user's folder give one each.
        EXPECT_EQ(Lines(run.err).back(), c.loaded.empty()
                                             ? "No plugins in the plugins directory?"
                                             : "Loaded " + std::to_string(c.loaded.size()) + " game plugins.");
        // Only the libraries of the folders scanned ran any code; the working folder's never did.
        EXPECT_EQ(fs::exists(mark), !c.loaded.empty());
    }
    // With no plug-in but the working folder's, nothing is loaded and a file is refused.
    make(beside, Absent, "");
    make(user, Absent, "");
    // The installation's folder, untouched by the cases above, goes as well. What remains is the
    // "plugins" folder in the working folder, which must not be found.
    fs::remove_all(installed);
    fs::remove(mark);
    program_ = (bin / "vorlen-cli").string();
    CliRun list = Run({"list", "arc.full"}, {"XDG_DATA_HOME=" + data.string(), "TESTPLUGIN_MARK=" + mark.string()});
    EXPECT_EQ(list.status, 1);
    EXPECT_TRUE(HasLine(list.err, "No plugins loaded!")) << list.err;
    EXPECT_FALSE(fs::exists(mark));
}

// Removing the plug-in folder works because it is still empty. The empty stderr shows that no scan
// took place, since even a scan that finds nothing logs a line.
TEST_F(Cli, VersionIsTheProjectsAndNeedsNoPlugins) {
    fs::remove(Plugins());
    CliRun run = Run({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "vorlen-cli " VORLEN_PROJECT_VERSION "\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(Cli, ListPrintsIndexAndItemTextPlainOrExpanded) {
    AddPlugin("full");
    std::vector<std::string> env = {"TESTPLUGIN_LINES=one.bin;two  spaced"};
    CliRun plain = Run({"list", "arc.full"}, env);
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, "0\tone.bin\n1\ttwo  spaced\n");
    // The last number of a load call tells whether the expanded listing was asked for: 0 here, 1
    // for the run with -v below.
    EXPECT_EQ(plain.Calls("VorlenLoad"), std::vector<std::string>{Abs("arc.full") + " 0"});
    EXPECT_TRUE(HasLine(plain.err, "Found a file of type: Type full.so")) << plain.err;

    // The option stands before the command here; options are accepted on either side of it.
    CliRun expanded = Run({"-v", "data-list", "data.full"}, env);
    EXPECT_EQ(expanded.status, 0) << expanded.err;
    EXPECT_EQ(expanded.out, "0\tone.bin (expanded)\n1\ttwo  spaced (expanded)\n");
    EXPECT_EQ(expanded.Calls("VorlenDataLoad"), std::vector<std::string>{Abs("data.full") + " 1"});
    EXPECT_TRUE(expanded.Calls("VorlenLoad").empty());
}

TEST_F(Cli, ListingOfManyRecordsStreamsEveryLineAndFailsWhenStdoutIsFull) {
    AddIrvane();
    // Enough records, with names long enough, to span several blocks of the plug-in's item and
    // name storage and several chunks of the written listing.
    constexpr uint32_t kCount = 20000;
    // The loop builds the records and the listing expected of them side by side, so the two agree
    // in count, order and ids.
    std::vector<fixtures::DataRecord> records;
    std::string expected;
    for (uint32_t i = 0; i < kCount; ++i) {
        std::string name = "Resource_with_a_name_longer_than_a_short_string_" + std::to_string(i);
        // The ids start at 0xA0000000, so they have eight digits throughout and the top bit set,
        // which a signed conversion would spoil. Record 10 must print as 10, a tab, then "A000000A
        // - Resource_with_a_name_longer_than_a_short_string_10 - Object data".
        records.push_back(fixtures::Record(0x971A842E, name, 0xA0000000u + i, {1, 2, 3, 4}));
        // Eight digits and the terminating zero.
        char id[9];
        std::snprintf(id, sizeof id, "%08X", 0xA0000000u + i);
        expected += std::to_string(i) + "\t" + id + " - " + name + " - Object data\n";
    }
    testing_support::WriteFile(dir_.Path() / "many.data", fixtures::DatafileBytes(fixtures::HeadRecord(), records));
    CliRun run = Run({"-v", "data-list", "many.data"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The whole text is compared, about 1.7 MB, so a line lost, doubled or cut where one chunk
    // meets the next is noticed.
    EXPECT_EQ(run.out, expected);
    EXPECT_TRUE(HasLine(run.err, "20000 items found.")) << run.err;

    // /dev/full can be opened, but each write to it fails as on a full disk. The command is put
    // together by hand because Run always sends stdout to a file.
    std::string command = "cd " + Quote(dir_.Path().string()) + " && " + Quote(program_) +
                          " -v data-list many.data >/dev/full 2>" + Quote((io_.Path() / "full").string());
    int raw = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << raw;
    EXPECT_TRUE(
        HasLine(ReadText(io_.Path() / "full"), "vorlen-cli: error: The listing could not be written to stdout."))
        << ReadText(io_.Path() / "full");
}

// Converting an item while listing it is an extra step that only --autoconvert may start; without
// the option the listing must make no extract call at all.
TEST_F(Cli, AutoconvertOnlyWhenAsked) {
    AddPlugin("full");
    std::vector<std::string> single = {"TESTPLUGIN_LINES=only.bin"};
    EXPECT_TRUE(Run({"list", "arc.full"}, single).Calls("VorlenExtract").empty());
    EXPECT_TRUE(Run({"data-list", "data.full"}, single).Calls("VorlenDataExtract").empty());

    CliRun archive = Run({"--autoconvert", "-d", "list", "arc.full"}, single);
    // An extract call logs the item's index and then the dump flag: 1 here because of -d, 0 in the
    // datafile run below.
    EXPECT_EQ(archive.Calls("VorlenExtract"), std::vector<std::string>{"0 1"});
    CliRun data = Run({"--autoconvert", "data-list", "data.full"}, single);
    EXPECT_EQ(data.Calls("VorlenDataExtract"), std::vector<std::string>{"0 0"});
    EXPECT_TRUE(HasLine(data.err, "Autoextracting...")) << data.err;
}

// Names, -i and -m add up to one selection, and no selection means every item. The calls are made
// in list order, whatever the order on the command line, so "3,0" extracts 0 and then 3.
TEST_F(Cli, ExtractTicksTheSelectionAndLogsTheCount) {
    AddPlugin("full");
    // The fourth item is a name followed by spaces and a size, so a search for "beta.bin" has to
    // find an item whose text is longer than the name.
    std::vector<std::string> env = {"TESTPLUGIN_LINES=alpha.bin;beta.bin;Gamma.tex;beta.bin        (2 KB)"};
    struct Case {
        std::vector<std::string> selection;
        std::vector<std::string> calls;
    };
    // Patterns match anywhere in the text and ignore case, so BETA finds items 1 and 3. The
    // pattern "*" selects everything, but "*.bin" finds nothing, and that is still a success with
    // 0 files extracted.
    const Case cases[] = {
        {{}, {"0 0", "1 0", "2 0", "3 0"}},
        {{"-i", "2"}, {"2 0"}},
        {{"-i", "3,0"}, {"0 0", "3 0"}},
        {{"-i1", "--index=2"}, {"1 0", "2 0"}},
        {{"Gamma.tex"}, {"2 0"}},
        {{"beta.bin"}, {"1 0", "3 0"}}, // the last line is that name in expanded form
        {{"-m", "BETA"}, {"1 0", "3 0"}},
        {{"-m", "*"}, {"0 0", "1 0", "2 0", "3 0"}},
        {{"-m", "*.bin"}, {}}, // no wildcards: "*" is a plain character
        {{"alpha.bin", "-m", "gamma"}, {"0 0", "2 0"}},
        {{"-d", "-i", "1"}, {"1 1"}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"extract", "arc.full"};
        args.insert(args.end(), c.selection.begin(), c.selection.end());
        CliRun run = Run(args, env);
        SCOPED_TRACE(testing::PrintToString(c.selection));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.Calls("VorlenExtract"), c.calls);
        // The count is the last line of the log, and is written even when it is 0.
        EXPECT_EQ(Lines(run.err).back(), std::to_string(c.calls.size()) + " files extracted.");
        EXPECT_EQ(run.out, "");
        // The bar is drawn with carriage returns, so one of them in a captured log would mean it
        // was drawn into a file.
        EXPECT_EQ(run.err.find('\r'), std::string::npos) << "progress bar drawn without a terminal";
    }

    // The same rules hold for a datafile: "tex" picks Gamma.tex at index 2, and -d after the
    // pattern turns the dump flag on.
    CliRun data = Run({"data-extract", "data.full", "-m", "tex", "-d"}, env);
    EXPECT_EQ(data.Calls("VorlenDataExtract"), std::vector<std::string>{"2 1"});
    EXPECT_TRUE(HasLine(data.err, "1 files extracted.")) << data.err;
}

TEST_F(Cli, ProgressBarOnlyOnATerminal) {
    ASSERT_EQ(std::system("command -v script >/dev/null 2>&1"), 0) << "no script(1) for a terminal (util-linux)";
    AddPlugin("full");
    // script(1) gives the program a terminal; its own stdout is what the terminal showed.
    auto shown = [&](const std::string &env, const std::string &options) {
        // The order of the redirections matters. Stderr is first sent to where stdout points, the
        // terminal, and only then is stdout discarded; the other way round both would be lost.
        std::string inner = env + " " + Quote(program_) + " extract " + options + " arc.full 2>&1 >/dev/null";
        // The inner command is quoted as a whole, over the quotes it already contains, because two
        // shells read it in turn. A TERM setting inside it takes precedence over the xterm given
        // to script, and the recording script would keep goes to /dev/null.
        std::string command = "cd " + Quote(dir_.Path().string()) + " && TERM=xterm script -qc " + Quote(inner) +
                              " /dev/null >" + Quote((io_.Path() / "tty").string()) + " 2>&1 </dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return ReadText(io_.Path() / "tty");
    };
    std::string terminal = shown("", "");
    // The bar returns to the start of the line and draws over itself. With the three default items
    // it has to reach 3/3, and the count still follows it.
    EXPECT_NE(terminal.find("\r[####"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("3/3"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("3 files extracted."), std::string::npos) << terminal;
    // A terminal that takes no escapes, and -q, get no bar.
    std::string dumb = shown("TERM=dumb", "");
    EXPECT_EQ(dumb.find('\x1b'), std::string::npos) << dumb;
    EXPECT_EQ(dumb.find("[####"), std::string::npos) << dumb;
    EXPECT_NE(dumb.find("3 files extracted."), std::string::npos) << dumb;
    // Only stderr reaches the terminal here, so -q must silence the log as well as the bar, the
    // final count included.
    EXPECT_EQ(shown("", "-q"), "");
}

TEST_F(Cli, ExitStatusTellsWhetherEveryItemWasWritten) {
    AddPlugin("full");
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        int status;
        std::string last; // the last log line
    };
    const Case cases[] = {
        {{"extract", "arc.full"}, {}, 0, "3 files extracted."},
        // An archive entry's false result is a failure; the other entries are still extracted.
        {{"extract", "arc.full"}, {"TESTPLUGIN_FALSE=1"}, 1, "2 files extracted."},
        {{"extract", "arc.full"}, {"TESTPLUGIN_GIVEUP=0"}, 1, "2 files extracted."},
        {{"extract", "arc.full", "-i", "0,2"}, {"TESTPLUGIN_FALSE=1"}, 0, "2 files extracted."},
        // A datafile item's false result fails too: the plug-in returns true for those that
        // write nothing by design.
        {{"data-extract", "data.full"}, {"TESTPLUGIN_FALSE=1"}, 1, "2 files extracted."},
        {{"data-extract", "data.full"}, {"TESTPLUGIN_GIVEUP=2"}, 1, "2 files extracted."},
        {{"remove", "arc.full", "-i", "1"}, {"TESTPLUGIN_GIVEUP=1"}, 1, "! gave up"},
        {{"remove", "arc.full", "-i", "1"}, {"TESTPLUGIN_GIVEUP=0"}, 0, "call VorlenRemove 1 0"},
        {{"data-replace", "data.full", "b", "data.full"}, {"TESTPLUGIN_GIVEUP=1"}, 1, "! gave up"},
        {{"replace", "arc.full", "b", "data.full"}, {}, 0, "call VorlenReplace " + Abs("data.full") + " 1"},
    };
    for (const Case &c : cases) {
        CliRun run = Run(c.args, c.env);
        std::string what = c.args[0] + (c.env.empty() ? "" : " " + c.env[0]);
        EXPECT_EQ(run.status, c.status) << what << "\n" << run.err;
        EXPECT_EQ(Lines(run.err).back(), c.last) << what;
    }
}

TEST_F(Cli, UnexpectedFailuresExitOneAndEndTheCommand) {
    AddPlugin("full");
    // Failures that end the whole command, unlike a false result for one item, after which the
    // others are still extracted. TESTPLUGIN_FAIL names the operation that fails.
    struct Case {
        std::vector<std::string> env;
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"TESTPLUGIN_FAIL=VorlenExtract"}, {"extract", "arc.full"}, "VorlenExtract failed in full.so"},
        {{"TESTPLUGIN_FAIL=VorlenLoad"}, {"extract", "arc.full"}, "VorlenLoad failed in full.so"},
        {{"TESTPLUGIN_FAIL=VorlenDataReplace"},
         {"data-replace", "data.full", "b", "arc.full"},
         "VorlenDataReplace failed in full.so"},
        {{}, {"extract", "missing.full"}, "Cannot open file \"" + Abs("missing.full") + "\""},
        {{}, {"replace", "arc.full", "b", "missing.bin"}, "Cannot open file \"" + Abs("missing.bin") + "\""},
        {{}, {"-C", "nowhere", "extract", "arc.full"}, "Cannot enter folder \"" + Abs("nowhere") + "\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        CliRun run = Run(c.args, c.env);
        EXPECT_EQ(run.status, 1);
        // Searched as part of the text because a line may go on after the message, for example
        // with the reason why a file cannot be opened.
        EXPECT_NE(run.err.find("vorlen-cli: error: " + c.message), std::string::npos) << run.err;
        // No count may follow, since the command stops at the failure instead of going on to the
        // next item.
        EXPECT_EQ(run.err.find("files extracted."), std::string::npos) << run.err;
        EXPECT_TRUE(run.Calls("VorlenExtract").empty());
    }
}

// With -C the outputs go into "out", but the archive is still looked up from the start folder, the
// only place where it exists. The leading "./" is gone from the path the plug-in gets.
TEST_F(Cli, DirectoryOptionKeepsCommandLinePathsRelativeToTheStartFolder) {
    AddPlugin("full");
    fs::create_directory(dir_.Path() / "out");
    WriteText(dir_.Path() / "new.bin", "new");
    CliRun extract = Run({"-C", "out", "extract", "./arc.full"});
    EXPECT_EQ(extract.status, 0) << extract.err;
    EXPECT_EQ(extract.Calls("VorlenLoad"), std::vector<std::string>{Abs("arc.full") + " 0"});
    CliRun data = Run({"data-extract", "-C", "out", "data.full"});
    EXPECT_EQ(data.status, 0) << data.err;
    EXPECT_EQ(data.Calls("VorlenDataLoad"), std::vector<std::string>{Abs("data.full") + " 0"});
}

TEST_F(Cli, FocusedCommandsActOnTheItemChosenByNameOrIndex) {
    AddPlugin("full");
    WriteText(dir_.Path() / "new.bin", "new");
    // Each command handles exactly one item. When -i chooses it, the name drops out of the
    // arguments, so what follows the datafile is the replacement file. A replace call logs the
    // full path of that file before the index; the others log the index and then a flag.
    struct Case {
        std::vector<std::string> args;
        std::string op;
        std::string call;
    };
    const Case cases[] = {
        {{"info", "arc.full", "b"}, "VorlenFileInfo", "1 0"},
        {{"info", "arc.full", "-i", "2"}, "VorlenFileInfo", "2 0"},
        {{"data-info", "data.full", "a"}, "VorlenDataFileInfo", "0 0"},
        {{"replace", "arc.full", "c", "new.bin"}, "VorlenReplace", Abs("new.bin") + " 2"},
        {{"data-replace", "-i", "0", "data.full", "new.bin"}, "VorlenDataReplace", Abs("new.bin") + " 0"},
        {{"remove", "arc.full", "-i", "1"}, "VorlenRemove", "1 0"},
        {{"data-remove", "data.full", "c"}, "VorlenDataRemove", "2 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        CliRun run = Run(c.args);
        EXPECT_EQ(run.status, 0) << run.err;
        // The list must hold this single call, so a second call for the same or another item fails
        // the test.
        EXPECT_EQ(run.Calls(c.op), std::vector<std::string>{c.call});
    }
}

TEST_F(Cli, ForcingPicksThePluginBySelectorPosition) {
    AddPlugin("minimal");
    AddPlugin("full");
    // Asked only after both plug-ins are in place, because the position depends on which of them
    // the scan meets first.
    std::string full = PositionOf("full");
    WriteText(dir_.Path() / "mini.arc", "MINI-archive");
    WriteText(dir_.Path() / "plain.dat", "no tag here");

    // The minimal plug-in could handle this file, but forcing rules it out, and the forced one
    // does not recognize it. The host must not fall back to the other.
    CliRun notMatching = Run({"-p", full, "list", "mini.arc"});
    EXPECT_EQ(notMatching.status, 1);
    EXPECT_TRUE(
        HasLine(notMatching.err, "vorlen-cli: mini.arc: Couldn't find any plugins that could handle this filetype."))
        << notMatching.err;
    EXPECT_TRUE(notMatching.Calls("VorlenLoad").empty());

    // Position 0 means that no plug-in is forced, so the archive is recognized in the usual way.
    CliRun none = Run({"-p", "0", "list", "arc.full"});
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.Calls("VorlenLoad").size(), 1u);

    // With -a the forced plug-in is given a file it does not recognize. The same command without
    // -a, below, is refused.
    CliRun alwaysOpen = Run({"-a", "-p", full, "data-list", "plain.dat"});
    EXPECT_EQ(alwaysOpen.status, 0) << alwaysOpen.err;
    EXPECT_EQ(alwaysOpen.Calls("VorlenDataLoad"), std::vector<std::string>{Abs("plain.dat") + " 0"});
    EXPECT_EQ(Run({"-p", full, "data-list", "plain.dat"}).status, 1);

    // Two plug-ins are loaded, so position 3 is one too many. That is known only after the scan,
    // which is why it exits 1 and not 2 as a malformed position does.
    for (const std::vector<std::string> &args : {std::vector<std::string>{"-p", "3", "list", "arc.full"},
                                                 std::vector<std::string>{"-a", "-p", "3", "data-list", "arc.full"}}) {
        CliRun bad = Run(args);
        EXPECT_EQ(bad.status, 1);
        EXPECT_TRUE(HasLine(bad.err, "! Error forcing plugin?")) << bad.err;
        EXPECT_TRUE(
            HasLine(bad.err, "vorlen-cli: arc.full: Couldn't find any plugins that could handle this filetype."))
            << bad.err;
    }
}

// The minimal plug-in recognizes the archive but offers no operation to load it. The type is still
// logged, and the command has to fail instead of printing an empty listing as if it had succeeded.
TEST_F(Cli, APluginWithoutTheLoadOperationExitsOne) {
    AddPlugin("minimal");
    WriteText(dir_.Path() / "mini.arc", "MINI-archive");
    CliRun run = Run({"list", "mini.arc"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(HasLine(run.err, "Found a file of type: Type minimal.so")) << run.err;
    EXPECT_EQ(run.out, "");
}

// Status 2 is for a command line that cannot be carried out as written, status 1 for work that
// failed.
TEST_F(Cli, UsageErrorsExitTwoBeforeAnyItemIsTouched) {
    AddPlugin("full");
    struct Case {
        std::vector<std::string> args;
        std::string message;
        std::vector<std::string> env = {};
    };
    // Some mistakes show in the arguments alone, others only against the loaded list: with three
    // items, index 3 is one past the end, and a name borne by items 0 and 2 cannot choose one to
    // remove. In "1," the part after the comma is an empty index. Of several options that do not
    // fit, the first is named, also within a group such as -vk.
    const Case cases[] = {
        {{}, "no command given"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"--bogus", "list", "arc.full"}, "unknown option '--bogus'"},
        {{"-x", "list", "arc.full"}, "unknown option '-x'"},
        {{"--dump=1", "list", "arc.full"}, "option --dump takes no value"},
        {{"list"}, "usage: vorlen-cli list ARCHIVE"},
        {{"list", "arc.full", "-m", "a"}, "usage: vorlen-cli list ARCHIVE"},
        {{"info", "arc.full"}, "usage: vorlen-cli info ARCHIVE"},
        {{"remove", "arc.full", "-i", "0,1"}, "usage: vorlen-cli remove ARCHIVE"},
        {{"replace", "arc.full", "a"}, "usage: vorlen-cli replace ARCHIVE"},
        {{"extract", "arc.full", "-i", "x"}, "invalid index 'x'"},
        {{"extract", "arc.full", "-i", "1,"}, "invalid index ''"},
        {{"-p", "-1", "list", "arc.full"}, "invalid plug-in position '-1'"},
        {{"extract", "arc.full", "-C"}, "option -C needs a value"},
        {{"extract", "arc.full", "a", "nope"}, "no entry named 'nope'"},
        {{"extract", "arc.full", "-i", "3"}, "index 3 is outside the list (valid: 0 to 2)"},
        {{"extract", "arc.full", "-i", "0"}, "index 0 is outside the list (the list is empty)", {"TESTPLUGIN_LINES="}},
        {{"data-info", "data.full", "zz"}, "no resource named 'zz'"},
        {{"remove", "arc.full", "dup"},
         "more than one entry is named 'dup' (indices 0, 2)",
         {"TESTPLUGIN_LINES=dup;x;dup"}},
        // Each command takes its own options only, wherever they stand.
        {{"extract", "--dry-run", "arc.full", "-i", "0"}, "the command 'extract' does not take the option '--dry-run'"},
        {{"list", "--jobs", "2", "--png", "arc.full"}, "the command 'list' does not take the option '--jobs'"},
        {{"-a", "list", "arc.full"}, "the command 'list' does not take the option '-a'"},
        {{"info", "arc.full", "-m", "a"}, "the command 'info' does not take the option '-m'"},
        {{"replace", "-C", "out", "arc.full", "c", "arc.full"}, "the command 'replace' does not take the option '-C'"},
        {{"-vk", "crc", "arc.full"}, "the command 'crc' does not take the option '-v'"},
        {{"plugins", "--autoconvert"}, "the command 'plugins' does not take the option '--autoconvert'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        CliRun run = Run(c.args, c.env);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("vorlen-cli: " + c.message), std::string::npos) << run.err;
        // Load calls are left out on purpose, since unknown names and indices can be judged only
        // once the list is loaded. What must not happen is a call that acts on an item.
        for (const char *op : {"VorlenExtract", "VorlenFileInfo", "VorlenRemove", "VorlenDataFileInfo"})
            EXPECT_TRUE(run.Calls(op).empty()) << op;
        EXPECT_EQ(run.err.find("files extracted."), std::string::npos);
    }

    // After naming the option, the program also prints the full usage line of the command.
    CliRun refused = Run({"extract", "--dry-run", "arc.full", "-i", "0"});
    EXPECT_TRUE(HasLine(refused.err, "vorlen-cli: usage: vorlen-cli extract ARCHIVE [NAME...] [-i N[,N...]] [-m "
                                     "PATTERN] [-T FILE] [-v] [-d] [-C DIR] [-k] [-p N] [--plugin-dir DIR] [-q]"))
        << refused.err;

    // Help that was asked for is a result, so it goes to stdout with status 0, and both spellings
    // give the same text.
    CliRun help = Run({"help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Exit status"), std::string::npos);
    EXPECT_EQ(help.out, Run({"--help"}).out);
}

// The entry called -v must be extracted by name. The load call logs 0, which shows that the same
// text was not also taken as the option for an expanded listing.
TEST_F(Cli, NamesAfterDoubleDashAreNotOptions) {
    AddPlugin("full");
    CliRun run = Run({"extract", "arc.full", "--", "-v"}, {"TESTPLUGIN_LINES=a;-v"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.Calls("VorlenExtract"), std::vector<std::string>{"1 0"});
    EXPECT_EQ(run.Calls("VorlenLoad"), std::vector<std::string>{Abs("arc.full") + " 0"});
}

TEST_F(Cli, ListsAndExtractsARealForgeArchive) {
    AddIrvane();
    forge_fixture::ArchivePlan plan;
    // One packed and one stored entry, so both ways of reading data are run against known content.
    forge_fixture::EntryPlan packed, stored;
    packed.name = "Menu_Main.data";
    packed.data.content = forge_fixture::CompressibleBytes(70000, 7); // three blocks
    packed.data.packing = forge_fixture::Packing::Lzo1x;
    stored.name = "Noise.data";
    stored.data.content = forge_fixture::NoiseBytes(3000, 9);
    plan.entries = {packed, stored};
    // Archive, output folder and start folder are three different places, so a file written to the
    // wrong one shows.
    fs::create_directory(dir_.Path() / "game");
    fs::create_directory(dir_.Path() / "out");
    testing_support::WriteFile(dir_.Path() / "game" / "small.forge", forge_fixture::BuildForge(plan).bytes);

    CliRun list = Run({"list", "game/small.forge"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, "0\tMenu_Main.data\n1\tNoise.data\n");

    CliRun one = Run({"extract", "-C", "out", "game/small.forge", "Menu_Main.data"});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(Lines(one.err).back(), "1 files extracted.");
    // The output folder must hold this file alone, with no other entry and no unfinished file left
    // in it.
    EXPECT_EQ(testing_support::FilesIn(dir_.Path() / "out"), std::vector<std::string>{"Menu_Main.data"});
    EXPECT_EQ(testing_support::ReadFile(dir_.Path() / "out" / "Menu_Main.data"), packed.data.content);

    // Without -C the files go to the folder the command was started in.
    CliRun all = Run({"extract", "game/small.forge"});
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(Lines(all.err).back(), "2 files extracted.");
    EXPECT_EQ(testing_support::ReadFile(dir_.Path() / "Noise.data"), stored.data.content);
    EXPECT_FALSE(fs::exists(dir_.Path() / "game" / "Noise.data")); // not beside the archive
}

TEST_F(Cli, FailedEntriesAndHostileNamesWithARealArchive) {
    AddIrvane();
    // Three entries with different fates in one run: the first would overwrite the archive being
    // read, the second cannot be unpacked, and the third has control characters in its name but is
    // otherwise sound. One that fails must not keep the next from being written.
    forge_fixture::ArchivePlan plan;
    forge_fixture::EntryPlan self, garbage, shown;
    self.name = "game.forge"; // extracted beside the archive, it would replace it
    self.data.content = forge_fixture::NoiseBytes(500, 1);
    garbage.name = "Broken.data";
    garbage.data.content = forge_fixture::CompressibleBytes(20000, 2);
    garbage.data.packing = forge_fixture::Packing::Lzo1x;
    shown.name = "evil\nname\x1b[31m.data";
    shown.data.content = forge_fixture::NoiseBytes(200, 3);
    plan.entries = {self, garbage, shown};
    // The result also tells where each entry's blocks lie, which is what lets the damage go inside
    // the second entry and leave the others as they are.
    forge_fixture::Forge forge = forge_fixture::BuildForge(plan);
    // The LZO stream of the second entry's first block, overwritten with garbage.
    for (uint64_t i = 0; i < 64; ++i)
        forge.bytes[forge.entries[1].dataBlocksAt + 4 + i] = static_cast<uint8_t>(0xF0 + i);
    testing_support::WriteFile(dir_.Path() / "game.forge", forge.bytes);
    // Taken before any run, so that the comparison below shows the archive was not touched.
    const uint64_t before = testing_support::HashFile(dir_.Path() / "game.forge");

    CliRun list = Run({"list", "game.forge"});
    EXPECT_EQ(list.status, 0) << list.err;
    // Control characters are printed as escapes, so each entry keeps to one line and none of them
    // reaches the terminal as a command.
    EXPECT_EQ(list.out, "0\tgame.forge\n1\tBroken.data\n2\tevil\\nname\\x1b[31m.data\n");

    CliRun all = Run({"extract", "game.forge"});
    EXPECT_EQ(all.status, 1) << all.err;
    EXPECT_EQ(Lines(all.err).back(), "1 files extracted.");
    EXPECT_TRUE(HasLine(all.err, "! Not writing \"game.forge\": it is a file this operation reads.")) << all.err;
    EXPECT_TRUE(HasLine(all.err, "Extracting evil\\nname\\x1b[31m.data")) << all.err;
    EXPECT_EQ(testing_support::HashFile(dir_.Path() / "game.forge"), before);
    EXPECT_FALSE(fs::exists(dir_.Path() / "Broken.data"));
    // On disk each control character becomes an underscore instead of an escape, so the file name
    // differs from the listed name.
    EXPECT_EQ(testing_support::ReadFile(dir_.Path() / "evil_name_[31m.data"), shown.data.content);

    // The name as printed chooses the entry.
    CliRun one = Run({"extract", "game.forge", "evil\\nname\\x1b[31m.data"});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(Lines(one.err).back(), "1 files extracted.");
}

TEST_F(Cli, OnlyPlainFilesAreOpened) {
    AddPlugin("full");
    // Opening a FIFO for reading normally waits for a writer. There is none here, so a program
    // that did not check the kind of file first could hang the test.
    ASSERT_EQ(mkfifo((dir_.Path() / "pipe.full").c_str(), 0600), 0);
    fs::create_directory(dir_.Path() / "folder.full");
    const std::pair<std::string, std::string> cases[] = {
        {"pipe.full", "it is a FIFO, not a plain file."},
        {"folder.full", "it is a folder, not a plain file."},
        {"/dev/zero", "it is a device, not a plain file."},
    };
    for (const auto &[file, text] : cases) {
        for (const char *command : {"list", "data-list"}) {
            CliRun run = Run({command, file});
            EXPECT_EQ(run.status, 1) << file << " " << command;
            // The message shows a full path: a relative name is completed from the start folder,
            // an absolute one is kept as given.
            const std::string shown = file[0] == '/' ? file : Abs(file);
            EXPECT_TRUE(HasLine(run.err, "vorlen-cli: error: Cannot open file \"" + shown + "\": " + text)) << run.err;
            EXPECT_TRUE(run.Calls("VorlenLoad").empty() && run.Calls("VorlenDataLoad").empty()) << file;
        }
    }
}

TEST_F(Cli, AnArchiveThePluginCannotLoadExitsOne) {
    AddIrvane();
    // The archive tag matches, but the directory the header points at lies past the end.
    std::string damaged("scimitar\0\x1A\0\0\0", 13);
    // The text before this is built with an explicit length of 13, as it would otherwise end at
    // its first zero byte. These 20 bytes bring the file to 33.
    damaged += std::string(20, '\xFF');
    WriteText(dir_.Path() / "damaged.forge", damaged);
    for (const char *command : {"list", "extract"}) {
        CliRun run = Run({command, "damaged.forge"});
        EXPECT_EQ(run.status, 1) << command << "\n" << run.err;
        EXPECT_NE(run.err.find("! Damaged archive"), std::string::npos) << run.err;
        EXPECT_TRUE(run.Calls("VorlenExtract").empty());
    }
}

// A rebuild's false result fails as an extraction's does, with a "! " line or without; a
// false result for an item the command was not asked for does not count.
TEST_F(Cli, AFalseResultForTheChosenItemExitsOne) {
    AddPlugin("full");
    WriteText(dir_.Path() / "new.bin", "new");
    // Each command picks item 1, so a false result set for item 1 must fail it and one set for
    // item 2 must make no difference.
    const std::vector<std::string> commands[] = {
        {"replace", "arc.full", "-i", "1", "new.bin"},
        {"data-replace", "data.full", "-i", "1", "new.bin"},
        {"remove", "arc.full", "-i", "1"},
        {"data-remove", "data.full", "-i", "1"},
        {"data-extract", "data.full", "-i", "1"},
    };
    for (const auto &args : commands) {
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_EQ(Run(args, {"TESTPLUGIN_FALSE=1"}).status, 1);
        EXPECT_EQ(Run(args, {"TESTPLUGIN_FALSE=2"}).status, 0);
    }
}

// The real plug-in: each selected datafile item that gives nothing makes the exit status 1;
// the types that write nothing by design do not.
TEST_F(Cli, DatafileItemsThatGiveNothingExitOne) {
    // One datafile holds a sound string package and texture, items that write no file, and a mesh
    // that cannot be exported, so the cases below differ only in their arguments.
    AddIrvane();
    fixtures::MeshPlan noStride; // a mesh whose vertex type the export does not know
    noStride.vertexstride = 0;
    noStride.vertexData = fixtures::Vertices40({{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}});
    noStride.indices = {0, 1, 2};
    noStride.submeshes = {{.vertexcount = 3, .trianglecount = 1}};
    // The four bytes from offset 4, CD AB 00 00, read in little-endian order give 0000ABCD, the
    // reference expected in the log.
    const fixtures::Bytes setInfo = {1, 0, 0, 0, 0xCD, 0xAB, 0, 0};
    testing_support::WriteFile(
        dir_.Path() / "Rock.data",
        fixtures::DatafileBytes(fixtures::HeadRecord(),
                                {fixtures::Record(0x6E3C9C6F, "Words", 1, fixtures::StringPackagePayload({{1, u"a"}})),
                                 fixtures::TextureRecord("Tex", 2), fixtures::TextureSetRecord("Set", 3, 2, 2, 2),
                                 fixtures::Record(0xAD38BC6A, "Info", 4, setInfo),
                                 fixtures::Record(0x18D5B3F8, "Env", 5, {}),
                                 fixtures::MeshRecord("Body", 6, noStride)}));
    WriteText(dir_.Path() / "plain.txt", "1|a|\r\n");
    testing_support::WriteFile(dir_.Path() / "good.txt", fixtures::StringPackageText({{1, u"b"}}));
    // As an editor or a checkout on Linux writes it, and one whose last line lost its "|".
    const fixtures::Bytes bom{0xFF, 0xFE};
    // Both start with the UTF-16 little-endian byte order mark. The first ends its line with a
    // bare line feed and must be accepted. The second has one whole string, and then a line that
    // lacks its closing "|", hence "after 1 strings" in the message.
    fixtures::Bytes lineFeeds = bom, broken = bom;
    fixtures::Append(lineFeeds, fixtures::Utf16(u"1|b|\n"));
    fixtures::Append(broken, fixtures::Utf16(u"1|b|\n2|c\n"));
    testing_support::WriteFile(dir_.Path() / "lf.txt", lineFeeds);
    testing_support::WriteFile(dir_.Path() / "broken.txt", broken);
    // Nine bytes, which end inside the head record.
    testing_support::WriteFile(dir_.Path() / "Short.data",
                               fixtures::Bytes{0x78, 0x04, 0xD0, 0x2C, 0x0C, 0, 0, 0, 0x40});
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string line; // a line of the log
    };
    const Case cases[] = {
        {{"data-replace", "Rock.data", "Set", "good.txt"}, 1, "Unknown resource code, aborting."},
        {{"data-replace", "Rock.data", "Words", "plain.txt"}, 1, "Not a unicode source file."},
        {{"data-replace", "Rock.data", "Tex", "plain.txt"}, 1, "Not a DDS source file."},
        {{"data-extract", "Rock.data", "Body"}, 1, "No idea how to handle files with vertextype 0"},
        {{"data-extract", "Rock.data", "-m", "o"}, 1, "No idea how to handle files with vertextype 0"},
        {{"data-extract", "Rock.data", "Info", "Env"}, 0, " References 0000ABCD"},
        {{"data-replace", "Rock.data", "Words", "good.txt"}, 0, "Done."},
        {{"data-replace", "Rock.data", "Words", "lf.txt"}, 0, "Done."},
        {{"data-replace", "Rock.data", "Words", "broken.txt"},
         1,
         "! The source ends inside a line after 1 strings (a line is a string id, \"|\", its text and \"|\"); "
         "nothing written."},
        {{"data-list", "Short.data"}, 1, "! The head record runs past the end of the file."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // A successful replacement leaves this file behind; if it stayed, a later case that must
        // write nothing would seem to have written it.
        fs::remove(dir_.Path() / "RockNEW");
        CliRun run = Run(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_TRUE(HasLine(run.err, c.line)) << run.err;
        // The rebuilt datafile must exist exactly when the command succeeded, so a refused source
        // leaves no partial result.
        if (c.args[0] == "data-replace") EXPECT_EQ(fs::exists(dir_.Path() / "RockNEW"), c.status == 0);
    }
}

// The texture set dump is one of the command's outputs: it goes into -C's folder with the rest,
// never beside the datafile.
TEST_F(Cli, DataExtractWritesTheTextureSetDumpIntoTheOutputFolder) {
    AddIrvane();
    fs::create_directories(dir_.Path() / "data");
    fs::create_directories(dir_.Path() / "out");
    testing_support::WriteFile(
        dir_.Path() / "data" / "Rock.data",
        fixtures::DatafileBytes(fixtures::HeadRecord(),
                                {fixtures::TextureRecord("Tex", 2), fixtures::TextureSetRecord("Set", 3, 2, 2, 2)}));
    CliRun run = Run({"data-extract", "-C", "out", "data/Rock.data"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The dump is named after the datafile, Rock plus "dump.txt", not after the texture set.
    EXPECT_TRUE(fs::is_regular_file(dir_.Path() / "out" / "Rockdump.txt")) << run.err;
    EXPECT_TRUE(fs::is_regular_file(dir_.Path() / "out" / "Tex.dds")) << run.err;
    // The datafile's own folder must hold nothing new.
    EXPECT_EQ(testing_support::FilesIn(dir_.Path() / "data"), std::vector<std::string>{"Rock.data"});
}

// A replacement file that is no plain file is refused before the plug-in is called, with the
// reason the host gives for the file it opens.
TEST_F(Cli, AReplacementThatIsNoPlainFileIsRefusedWithTheReason) {
    AddPlugin("full");
    ASSERT_EQ(mkfifo((dir_.Path() / "pipe.bin").c_str(), 0600), 0);
    fs::create_directory(dir_.Path() / "folder.bin");
    // The paths are absolute, so the message repeats each one as it was given.
    const std::pair<std::string, std::string> cases[] = {
        {Abs("pipe.bin"), "it is a FIFO, not a plain file."},
        {Abs("folder.bin"), "it is a folder, not a plain file."},
        {"/dev/zero", "it is a device, not a plain file."},
    };
    for (const auto &[file, text] : cases) {
        for (const char *command : {"replace", "data-replace"}) {
            SCOPED_TRACE(file + " " + command);
            // The first letter tells the two commands apart, so each gets the kind of file it can
            // open and the replacement is the only thing wrong.
            CliRun run = Run({command, command[0] == 'r' ? "arc.full" : "data.full", "b", file});
            EXPECT_EQ(run.status, 1);
            EXPECT_TRUE(HasLine(run.err, "vorlen-cli: error: Cannot open file \"" + file + "\": " + text)) << run.err;
            EXPECT_TRUE(run.Calls("VorlenReplace").empty() && run.Calls("VorlenDataReplace").empty());
        }
    }
}

TEST_F(Cli, DebugToolsLogTheWindowsLinesAndWriteBesideTheFile) {
    // No plug-in folder is needed; relative paths are the start folder's.
    fs::create_directory(dir_.Path() / "raw");
    WriteText(dir_.Path() / "raw" / "abc.txt", "abc");
    CliRun crc = Run({"crc", "raw/abc.txt"});
    EXPECT_EQ(crc.status, 0) << crc.err;
    // The whole log is compared, so a plug-in scan before the tool would show. For "abc" the low
    // half of the Adler-32 value is 1 + 97 + 98 + 99 = 295, or 0127, and the high half is 98 + 196
    // + 295 = 589, or 024D.
    EXPECT_EQ(crc.err, "Adler32 = 024D0127\nCount = 0126\nCount2 = 0062\n");
    EXPECT_TRUE(crc.out.empty());

    CliRun compress = Run({"compress", "raw/abc.txt"});
    EXPECT_EQ(compress.status, 0) << compress.err;
    // The only line logged is the size of the file just written, in bytes.
    EXPECT_EQ(compress.err, std::to_string(fs::file_size(dir_.Path() / "raw" / "abc.lzo")) + "\n");
    CliRun uncompress = Run({"uncompress", "raw/abc.lzo"});
    EXPECT_EQ(uncompress.status, 0) << uncompress.err;
    // The unpacked text gets an ending of its own, so it can be compared without overwriting the
    // file it came from.
    EXPECT_EQ(ReadText(dir_.Path() / "raw" / "abc.unlzo"), "abc");

    // Plain text is no LZO stream; the decoder runs out of input, and its error name must appear
    // in the log.
    CliRun failed = Run({"uncompress", "raw/abc.txt"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(HasLine(failed.err, "- Returned LZO_E_INPUT_OVERRUN!")) << failed.err;
    // A file that is missing is a failure and exits 1; too few or too many arguments are a usage
    // error and exit 2.
    EXPECT_EQ(Run({"crc", "raw/missing"}).status, 1);
    EXPECT_EQ(Run({"crc"}).status, 2);
    EXPECT_EQ(Run({"crc", "a", "b"}).status, 2);
}

} // namespace

namespace {

// An archive game.forge in `folder` with stored entries of the given names and texts.
void WriteArchive(const fs::path &folder, const std::vector<std::pair<std::string, std::string>> &entries) {
    forge_fixture::ArchivePlan plan;
    for (const auto &[name, text] : entries) {
        forge_fixture::EntryPlan entry;
        entry.name = name;
        entry.data.content.assign(text.begin(), text.end());
        plan.entries.push_back(entry);
    }
    testing_support::WriteFile(folder / "game.forge", forge_fixture::BuildForge(plan).bytes);
}

// For messages that must appear an exact number of times, where HasLine would accept one or more.
size_t Count(const std::string &text, const std::string &line) {
    auto lines = Lines(text);
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

} // namespace

TEST_F(Cli, ExistingFilesAreReplacedOrWithKKeptAndNamesOfOneRunNeverCollide) {
    AddIrvane();
    // Outputs lose the folder part of their entry's name, so the first three entries all want to
    // be x.data. The first one gets the name, the two others are refused with the clash message,
    // and y.data makes the second file extracted.
    WriteArchive(dir_.Path(),
                 {{"a/x.data", "first"}, {"b/x.data", "second"}, {"x.data", "third"}, {"y.data", "fourth"}});
    const std::string clash = "! Not writing \"x.data\": an earlier item of this run wrote a file of that name.";

    CliRun all = Run({"extract", "game.forge"});
    EXPECT_EQ(all.status, 1) << all.err;
    EXPECT_EQ(Count(all.err, clash), 2u) << all.err;
    EXPECT_EQ(Lines(all.err).back(), "2 files extracted.");
    EXPECT_EQ(ReadText(dir_.Path() / "x.data"), "first");

    WriteText(dir_.Path() / "y.data", "edited");
    // With -k nothing can be written: x.data is there from the first run and y.data from the edit
    // above. All four entries fail, so the count is 0 and the status 1.
    for (const char *keep : {"-k", "--keep-old-files"}) {
        CliRun kept = Run({"extract", keep, "game.forge"});
        EXPECT_EQ(kept.status, 1) << kept.err;
        const std::string line = "! Not writing \"y.data\": a file of that name is there already and is kept.";
        EXPECT_TRUE(HasLine(kept.err, line)) << kept.err;
        EXPECT_EQ(Lines(kept.err).back(), "0 files extracted.");
        EXPECT_EQ(ReadText(dir_.Path() / "y.data"), "edited");
    }
    // An option extract does not take is refused before anything is written.
    CliRun dryRun = Run({"extract", "--dry-run", "game.forge", "y.data"});
    EXPECT_EQ(dryRun.status, 2) << dryRun.err;
    EXPECT_EQ(ReadText(dir_.Path() / "y.data"), "edited");
    // Without -k an existing file is replaced, as tar does.
    CliRun one = Run({"extract", "game.forge", "y.data"});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(Lines(one.err).back(), "1 files extracted.");
    // The edited text is gone, so the file was written anew from the archive.
    EXPECT_EQ(ReadText(dir_.Path() / "y.data"), "fourth");
    EXPECT_NE(Run({"help"}).out.find("  -k, --keep-old-files  "), std::string::npos);
}

TEST_F(Cli, AFolderUnderAnOutputNameFailsThatItemAndTheRestGoOn) {
    AddIrvane();
    WriteArchive(dir_.Path(), {{"x.data", "first"}, {"y.data", "second"}});
    // The folder takes the name of the first entry, so the test also shows that the second is
    // still extracted after that failure.
    fs::create_directory(dir_.Path() / "x.data");
    CliRun all = Run({"extract", "game.forge"});
    EXPECT_EQ(all.status, 1) << all.err;
    EXPECT_TRUE(HasLine(all.err, "! Not writing \"x.data\": a folder has that name.")) << all.err;
    EXPECT_EQ(Lines(all.err).back(), "1 files extracted.");
    EXPECT_EQ(ReadText(dir_.Path() / "y.data"), "second");
    // The folder must not have been removed to make room for the file.
    EXPECT_TRUE(fs::is_directory(dir_.Path() / "x.data"));
}

TEST_F(Cli, AFileSizeLimitFailsTheWriteInsteadOfEndingTheProgram) {
    AddIrvane();
    forge_fixture::ArchivePlan plan;
    forge_fixture::EntryPlan big;
    big.name = "Big.data";
    // Stored as noise, so the output needs 400000 bytes. The limit set below allows 51200 or
    // 102400, which either way is too little.
    big.data.content = forge_fixture::NoiseBytes(400000, 5);
    plan.entries = {big};
    // Written by the test itself, to which the limit does not apply; the limit is set only in the
    // shell that starts the program.
    testing_support::WriteFile(dir_.Path() / "game.forge", forge_fixture::BuildForge(plan).bytes);
    // 100 blocks of 512 or 1024 bytes, as the shell counts them: the archive is read, the entry
    // cannot be written whole.
    CliRun run = Run({"extract", "game.forge"}, {}, "ulimit -f 100");
    EXPECT_EQ(run.status, 1) << run.err; // exited, not killed by the signal
    EXPECT_TRUE(HasLine(run.err, "! Not written, the output was not finished: Big.data")) << run.err;
    EXPECT_NE(run.err.find("vorlen-cli: error: Write error in \"Big.data\""), std::string::npos) << run.err;
    // Neither the finished name nor a partial file may be left once the write has failed.
    for (const std::string &name : testing_support::FilesIn(dir_.Path()))
        EXPECT_TRUE(name != "Big.data" && !name.ends_with(".part")) << name;
}
