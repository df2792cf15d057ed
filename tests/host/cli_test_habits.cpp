// vorlen-cli with the habits of archivers' command lines, through the real binary with the real
// plug-in (and the full stand-in where its logged calls tell more): entry times on the extracted
// files, -q, shell wildcards and -T for names, --bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "datafile_builder.h"
#include "forge_builder.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::WriteText;

// Makes one word for the shell out of any text: within single quotes nothing is special, and a
// quote in the text closes the string, adds an escaped quote and opens it again, so it's becomes
// 'it'\''s'. Patterns such as Menu* thus reach the program as written instead of being expanded by
// the shell, which the wildcard tests depend on.
std::string Quote(const std::string &s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string ReadText(const fs::path &path) {
    auto bytes = testing_support::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Splits at each newline and drops it. Empty lines inside the text are kept, but a final newline
// adds none: "a\n\nb\n" gives "a", "" and "b". Empty text gives no lines, so an empty list stands
// for a silent stderr.
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline still counts; start then lands past the end of the text
        // and the loop stops.
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool HasLine(const std::string &text, const std::string &line) {
    auto lines = Lines(text);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Seconds since 1970 of the file's last modification, the link itself when it is one.
int64_t ModifiedAt(const fs::path &path) {
    struct stat st {};
    // The -1 for a file that can't be read is below every time expected here, so a missing file
    // fails the EXPECT_GE checks as well as the EXPECT_EQ ones.
    if (lstat(path.c_str(), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_mtime);
}

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;

    // The full stand-in's logged calls of one operation, without the "call NAME " prefix.
    std::vector<std::string> Calls(const std::string &op) const {
        std::vector<std::string> found;
        // The space at the end keeps out operations whose names merely begin with op.
        const std::string prefix = "call " + op + " ";
        for (const std::string &line : Lines(err))
            if (line.rfind(prefix, 0) == 0) found.push_back(line.substr(prefix.size()));
        return found;
    }
};

// Gives each test its own copy of the program with an empty plugins folder beside it. A test first
// adds the plug-ins it needs, then writes its input files into dir_, then calls Run as often as it
// likes; files left by one run are still there for the next.
class CliHabits : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_.Path() / "bin" / "plugins");
        fs::copy_file(VORLEN_CLI_PATH, program_);
    }
    // copy_file throws when the target exists, so each plug-in can be added once per test.
    void AddIrvane() { fs::copy_file(IRVANE_PATH, dir_.Path() / "bin" / "plugins" / "irvane.so"); }
    void AddFull() {
        fs::copy_file(fs::path(TEST_PLUGIN_DIR) / "full.so", dir_.Path() / "bin" / "plugins" / "full.so");
    }

    // vorlen-cli in the test folder; `env` as NAME=VALUE, `input` the file on its stdin.
    CliRun Run(const std::vector<std::string> &args, const std::vector<std::string> &env = {},
               const std::string &input = "/dev/null") {
        std::string command = "cd " + Quote(dir_.Path().string()) +
                              " && env -u TESTPLUGIN_LINES -u TESTPLUGIN_FALSE -u TESTPLUGIN_GIVEUP XDG_DATA_HOME=" +
                              Quote((io_.Path() / "data").string());
        // env reads NAME=VALUE words up to the first word without "=", so these must come before
        // the program. They are quoted because the values hold ";" and brackets.
        for (const std::string &e : env)
            command += " " + Quote(e);
        command += " " + Quote(program_);
        for (const std::string &a : args)
            command += " " + Quote(a);
        // Both files lie in io_, outside the folder the commands work in. The next run overwrites
        // them, so their text is copied into the result before returning.
        const fs::path out = io_.Path() / "stdout", err = io_.Path() / "stderr";
        command += " >" + Quote(out.string()) + " 2>" + Quote(err.string()) + " <" + Quote(input);
        const int raw = std::system(command.c_str());
        CliRun run;
        // std::system returns a wait status, not the exit code: it has to be unpacked before it
        // can be compared with 0, 1 or 2.
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        run.out = ReadText(out);
        run.err = ReadText(err);
        return run;
    }

    fs::path Path(const std::string &name) const { return dir_.Path() / name; }

    TempDir dir_;
    TempDir io_;
    // Members are initialised in the order they are declared, so dir_ has to stay above this one.
    std::string program_ = (dir_.Path() / "bin" / "vorlen-cli").string();
};

// Plans one LZO1X-packed entry. A unixtime of 0 makes an entry without a time.
forge_fixture::EntryPlan Entry(const std::string &name, forge_fixture::Bytes content, uint32_t unixtime) {
    forge_fixture::EntryPlan entry;
    entry.name = name;
    entry.data.content = std::move(content);
    entry.data.packing = forge_fixture::Packing::Lzo1x;
    entry.unixtime = unixtime;
    return entry;
}

constexpr uint32_t kJanuary2009 = 1230768000; // 2009-01-01 00:00 UTC
// 2010-03-07 22:13:20 UTC, in a different year from the other time, so mixed-up entries would
// show.
constexpr uint32_t kMarch2010 = 1268000000;

TEST_F(CliHabits, ExtractedEntriesTakeTheEntrysTimeAndConvertedFilesTheirOwn) {
    AddIrvane();
    // Old.data has to be a real datafile, because its resource is converted further down; the
    // other two entries are only extracted and can hold noise.
    const forge_fixture::Bytes datafile = fixtures::DatafileBytes(
        fixtures::HeadRecord(), {fixtures::Record(0x971A842E, "Thing", 0xA0000001, {1, 2, 3, 4})});
    forge_fixture::ArchivePlan plan;
    plan.entries = {Entry("Old.data", datafile, kJanuary2009),
                    Entry("Newer.data", forge_fixture::NoiseBytes(900, 4), kMarch2010),
                    Entry("Timeless.data", forge_fixture::NoiseBytes(300, 5), 0)};
    fs::create_directories(Path("game"));
    testing_support::WriteFile(Path("game/game.forge"), forge_fixture::BuildForge(plan).bytes);
    // File times are compared in whole seconds and may come from a coarser clock than std::time,
    // so one second of slack keeps a file written at once from seeming older than the start.
    const int64_t before = static_cast<int64_t>(std::time(nullptr)) - 1;

    // The times must be the same with and without -d. The out folder is emptied for each round, so
    // the second can't pass on files of the first.
    for (const std::vector<std::string> &mode : {std::vector<std::string>{}, std::vector<std::string>{"-d"}}) {
        SCOPED_TRACE(testing::PrintToString(mode));
        fs::remove_all(Path("out"));
        fs::create_directory(Path("out"));
        std::vector<std::string> args = {"extract", "-C", "out", "game/game.forge"};
        args.insert(args.end(), mode.begin(), mode.end());
        CliRun run = Run(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ModifiedAt(Path("out/Old.data")), kJanuary2009);
        EXPECT_EQ(ModifiedAt(Path("out/Newer.data")), kMarch2010);
        // No time in the archive: the time it was written.
        EXPECT_GE(ModifiedAt(Path("out/Timeless.data")), before);
    }
    // A resource has no time of its own: it is made now, from what the datafile holds.
    fs::remove_all(Path("out"));
    fs::create_directory(Path("out"));
    ASSERT_EQ(Run({"extract", "-C", "out", "game/game.forge", "Old.data"}).status, 0);
    // The source file now carries the 2009 time, so a resource that took over its datafile's time
    // would fail the check below.
    CliRun data = Run({"data-extract", "-C", "out", "out/Old.data"});
    ASSERT_EQ(data.status, 0) << data.err;
    EXPECT_GE(ModifiedAt(Path("out/Thing.971A842E")), before);

    // unpack gives its entries the same times, its converted resources theirs.
    CliRun unpack = Run({"unpack", "-C", "unpacked", "game"});
    ASSERT_EQ(unpack.status, 0) << unpack.err << unpack.out;
    EXPECT_EQ(ModifiedAt(Path("unpacked/game/Old.data")), kJanuary2009);
    EXPECT_EQ(ModifiedAt(Path("unpacked/game/Newer.data")), kMarch2010);
    EXPECT_GE(ModifiedAt(Path("unpacked/game/Old.data.d/Thing.971A842E")), before);
}

TEST_F(CliHabits, QuietLogsOnlyErrorsOnEveryCommand) {
    AddIrvane();
    forge_fixture::ArchivePlan plan;
    plan.entries = {Entry("Good.data", forge_fixture::NoiseBytes(500, 1), 0),
                    Entry("Broken.data", forge_fixture::CompressibleBytes(20000, 2), 0)};
    forge_fixture::Forge forge = forge_fixture::BuildForge(plan);
    testing_support::WriteFile(Path("good.forge"), forge_fixture::BuildForge({{plan.entries[0]}}).bytes);
    // Damages only the second entry, from 4 bytes past the start of its data blocks. The cast
    // wraps: the 64 values run from 0xF0 to 0xFF and on from 0x00 to 0x2F. The first entry stays
    // whole, hence "1 of 2 items failed".
    for (uint64_t i = 0; i < 64; ++i)
        forge.bytes[forge.entries[1].dataBlocksAt + 4 + i] = static_cast<uint8_t>(0xF0 + i);
    testing_support::WriteFile(Path("broken.forge"), forge.bytes);
    WriteText(Path("note.txt"), "no archive");
    WriteText(Path("stream.bin"), "not an LZO stream");

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;                // stdout, untouched by -q
        std::vector<std::string> lines; // stderr, all of it
    };
    // The switch is tried before the command and, as --quiet, after it. Successful runs must leave
    // stderr empty; failing ones must still print their errors and nothing else.
    const Case cases[] = {
        {{"-q", "plugins"}, 0, "1\tIrvane", {}},
        {{"list", "--quiet", "good.forge"}, 0, "0\tGood.data\n", {}},
        {{"-q", "extract", "good.forge"}, 0, "", {}},
        {{"-q", "info", "good.forge", "Good.data"}, 0, "", {}},
        {{"-q", "extract", "broken.forge"},
         1,
         "",
         {"! Error during decoding, did not get expected amount of data back!", "vorlen-cli: 1 of 2 items failed."}},
        {{"-q", "list", "note.txt"},
         1,
         "",
         {"vorlen-cli: note.txt: Couldn't find any plugins that could handle this filetype."}},
        {{"-q", "list", "missing.forge"},
         1,
         "",
         {"vorlen-cli: error: Cannot open file \"" + Path("missing.forge").string() + "\". No such file or directory"}},
        {{"-q", "crc", "note.txt"}, 0, "", {}},
        {{"-q", "uncompress", "stream.bin"},
         1,
         "",
         {"vorlen-cli: stream.bin: Nothing written to " + Path("stream.unlzo").string() +
          ": the file is not one LZO1X stream of at most 32768 bytes."}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        CliRun run = Run(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        // Compares only the beginning of stdout, so the plugins case needs no more than the start
        // of its line, and a case with an empty out leaves stdout unchecked.
        EXPECT_EQ(run.out.substr(0, c.out.size()), c.out);
        EXPECT_EQ(Lines(run.err), c.lines) << run.err;
    }
}

TEST_F(CliHabits, NamesWithWildcardsSelectWhatTheyMatchLettersInAnyCase) {
    AddFull();
    // The items are split at ";" and numbered from 0: Menu_Main.data is 0, rock2.data 3,
    // [odd].data 4, Crate.bin 5 and the name with the Greek letter 6. The first number of each
    // logged call is this index.
    const std::vector<std::string> env = {"TESTPLUGIN_LINES=Menu_Main.data;Menu_Pause.data;Rock_Texture.data;rock2."
                                          "data;[odd].data;Crate.bin;\u03a9mega.data"};
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> calls;
    };
    // Calls are expected in the archive's order, one per item, however many patterns match it:
    // "Crate*" before "Menu_P*" still gives 1 and then 5. "rock?.data" needs exactly one character
    // after "rock", so it takes rock2.data and not Rock_Texture.data.
    const Case cases[] = {
        {{"Menu*"}, {"0 0", "1 0"}},
        {{"menu_*"}, {"0 0", "1 0"}},
        {{"*.DATA"}, {"0 0", "1 0", "2 0", "3 0", "4 0", "6 0"}},
        {{"rock?.data"}, {"3 0"}},
        {{"[mr]*"}, {"0 0", "1 0", "2 0", "3 0"}},
        {{"[!mr]*"}, {"4 0", "5 0", "6 0"}},
        {{"[a-c]*"}, {"5 0"}},
        {{"*[0-9]*"}, {"3 0"}},
        {{"[odd].data"}, {"4 0"}},     // an item's own name selects that item
        {{"\\[*"}, {"4 0"}},           // a quoted "[" is the character
        {{"Menu_Main.data"}, {"0 0"}}, // without wildcards, the exact name as before
        {{"*"}, {"0 0", "1 0", "2 0", "3 0", "4 0", "5 0", "6 0"}},
        {{"?mega.data", "[!a-z]mega.*"}, {"6 0"}}, // one character of UTF-8 each
        {{"Crate*", "Menu_P*"}, {"1 0", "5 0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.names));
        std::vector<std::string> args = {"extract", "arc.full"};
        args.insert(args.end(), c.names.begin(), c.names.end());
        WriteText(Path("arc.full"), "FULLARC-archive");
        CliRun run = Run(args, env);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.Calls("VorlenExtract"), c.calls);
    }
    WriteText(Path("data.full"), "FULLDAT-datafile");
    // Resources of a datafile are selected by the same rules; "ROCK*" finds both spellings.
    EXPECT_EQ(Run({"data-extract", "data.full", "ROCK*"}, env).Calls("VorlenDataExtract"),
              (std::vector<std::string>{"2 0", "3 0"}));

    CliRun none = Run({"extract", "arc.full", "Sound*"}, env);
    // A pattern that matches nothing is refused with status 2, before any entry is extracted.
    EXPECT_EQ(none.status, 2);
    EXPECT_TRUE(HasLine(none.err, "vorlen-cli: no entry matches 'Sound*'")) << none.err;
    EXPECT_TRUE(none.Calls("VorlenExtract").empty());
}

TEST_F(CliHabits, FilesFromReadsNamesAndPatternsOneALine) {
    AddFull();
    const std::vector<std::string> env = {
        "TESTPLUGIN_LINES=Menu_Main.data;Menu_Pause.data;Rock_Texture.data;Crate.bin"};
    WriteText(Path("arc.full"), "FULLARC-archive");
    WriteText(Path("data.full"), "FULLDAT-datafile");
    // Holds a CRLF ending, a pattern, an empty line and a last line without a newline. It selects
    // items 3, 2 and 0, which are extracted in the archive's order as 0, 2, 3; the empty line must
    // not count as a name.
    WriteText(Path("names.txt"), "Crate.bin\r\nrock*\n\nMenu_Main.data");
    WriteText(Path("empty.txt"), "");
    // One known and one unknown name: the whole run is refused, so not even Menu_Main.data is
    // extracted.
    WriteText(Path("unknown.txt"), "Menu_Main.data\nNo_Such.data\n");

    struct Case {
        std::vector<std::string> args;
        std::string input;
        int status;
        std::vector<std::string> calls;
    };
    // Names from the file add to those chosen by -i, which brings in item 1. With "-" the names
    // come from stdin, and a folder given as the list is refused like a missing file.
    const Case cases[] = {
        {{"-T", "names.txt"}, "/dev/null", 0, {"0 0", "2 0", "3 0"}},
        {{"--files-from=names.txt", "-i", "1"}, "/dev/null", 0, {"0 0", "1 0", "2 0", "3 0"}},
        {{"-T", "-"}, Path("names.txt").string(), 0, {"0 0", "2 0", "3 0"}},
        {{"-T", "empty.txt"}, "/dev/null", 0, {}}, // names from a file select only those, even none
        {{"-T", "unknown.txt"}, "/dev/null", 2, {}},
        {{"-T", "missing.txt"}, "/dev/null", 2, {}},
        {{"-T", "."}, "/dev/null", 2, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = {"extract", "arc.full"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CliRun run = Run(args, env, c.input);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.Calls("VorlenExtract"), c.calls);
    }
    CliRun missing = Run({"extract", "arc.full", "-T", "missing.txt"}, env);
    EXPECT_NE(missing.err.find("vorlen-cli: missing.txt: Cannot open file \""), std::string::npos) << missing.err;
    // Read before a plug-in is loaded.
    EXPECT_EQ(missing.err.find("Plugins folder"), std::string::npos) << missing.err;
    EXPECT_EQ(Run({"data-extract", "data.full", "-T", "names.txt"}, env).Calls("VorlenDataExtract"),
              (std::vector<std::string>{"0 0", "2 0", "3 0"}));
    // list does not take -T, so this ends with status 2.
    EXPECT_EQ(Run({"list", "arc.full", "-T", "names.txt"}, env).status, 2);
}

TEST_F(CliHabits, BytesListsExactSizes) {
    AddIrvane();
    forge_fixture::ArchivePlan plan;
    plan.entries = {Entry("Small.data", forge_fixture::NoiseBytes(300, 1), 0),
                    Entry("Large.data", forge_fixture::NoiseBytes(70000, 2), 0)};
    const forge_fixture::Forge forge = forge_fixture::BuildForge(plan);
    testing_support::WriteFile(Path("game.forge"), forge.bytes);

    CliRun shell = Run({"list", "-v", "game.forge"});
    ASSERT_EQ(shell.status, 0) << shell.err;
    EXPECT_NE(shell.out.find(" KB)\n"), std::string::npos) << shell.out;
    // The sizes come from what the builder recorded for each entry, not from the content lengths
    // of 300 and 70000.
    const std::string expected = "0\tSmall.data        (" + std::to_string(forge.entries[0].datasize) + " bytes)\n" +
                                 "1\tLarge.data        (" + std::to_string(forge.entries[1].datasize) + " bytes)\n";
    // --bytes brings the sizes by itself: with or without -v the output is identical.
    for (const std::vector<std::string> &args : {std::vector<std::string>{"list", "-v", "--bytes", "game.forge"},
                                                 std::vector<std::string>{"list", "--bytes", "game.forge"}}) {
        CliRun exact = Run(args);
        EXPECT_EQ(exact.status, 0) << exact.err;
        EXPECT_EQ(exact.out, expected);
    }

    testing_support::WriteFile(
        Path("one.data"), fixtures::DatafileBytes(fixtures::HeadRecord(),
                                                  {fixtures::Record(0x971A842E, "Thing", 0xA0000001, {1, 2, 3, 4})}));
    CliRun data = Run({"data-list", "--bytes", "one.data"});
    EXPECT_EQ(data.status, 0) << data.err;
    // One line, for the one resource; the head record gets none. An assertion, because the checks
    // below index the first line.
    ASSERT_EQ(Lines(data.out).size(), 1u) << data.out;
    EXPECT_TRUE(Lines(data.out)[0].starts_with("0\tA0000001 - Thing - ")) << data.out;
    EXPECT_TRUE(Lines(data.out)[0].ends_with(" bytes)")) << data.out;

    // A plug-in without handles tells no exact sizes: a failure, not a listing of another form.
    AddFull();
    WriteText(Path("arc.full"), "FULLARC-archive");
    CliRun stand = Run({"list", "--bytes", "arc.full"});
    EXPECT_EQ(stand.status, 1);
    // Nothing may be printed before the failure, not even names without sizes.
    EXPECT_EQ(stand.out, "");
    EXPECT_TRUE(HasLine(stand.err, "vorlen-cli: error: The plug-in Type full.so tells no exact sizes (--bytes)."))
        << stand.err;
    // extract does not accept --bytes: status 2 for the wrong option, unlike the 1 above for a
    // listing that failed.
    EXPECT_EQ(Run({"extract", "--bytes", "arc.full"}).status, 2);
}

} // namespace
