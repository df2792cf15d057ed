// vorlen-cli unpack as a script runs it, with the real plug-in beside a copy of the program: its
// tree against extract and data-extract run on each file, a kill at any moment then a rerun,
// and its usage.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "game_builder.h"
#include "test_files.h"
#include "file_tree.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Differences;
using testing_support::TempDir;
using testing_support::Tree;
using testing_support::TreeOf;

// Single quotes make the shell take everything inside literally, so blanks, dollar signs and the
// like in a path stay as they are. A quote in the text closes the string, adds an escaped quote
// and opens it again: it's becomes 'it'\''s'. An empty string becomes '', which still counts as
// one argument.
std::string Quote(const std::string &s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Each test has a folder of its own that holds the program, its plug-in, the games and the
// outputs. The commands run with that folder as the working folder, so the relative paths in the
// argument lists and the dir_ paths in the checks mean the same files.
class UnpackCli : public ::testing::Test {
protected:
    void SetUp() override {
        // copy_file does not create parent folders, so both levels have to exist before the two
        // copies.
        fs::create_directories(dir_.Path() / "bin" / "plugins");
        fs::copy_file(VORLEN_CLI_PATH, program_);
        fs::copy_file(IRVANE_PATH, dir_.Path() / "bin" / "plugins" / "irvane.so");
    }

    // `vorlen-cli ARGS` in the test folder, stdout and stderr kept.
    int Run(const std::vector<std::string> &args) {
        // The variable is set for this one command only and points into the test folder, so a data
        // folder of the user running the tests has no part in the result.
        std::string command =
            "cd " + Quote(dir_.Path().string()) + " && XDG_DATA_HOME=" + Quote(dir_ / "data") + " " + Quote(program_);
        for (const std::string &a : args)
            command += " " + Quote(a);
        // Each run overwrites both output files, so out_ and err_ hold the last command alone.
        // With /dev/null as input a read ends at once instead of waiting for a terminal.
        command += " >" + Quote(dir_ / "stdout") + " 2>" + Quote(dir_ / "stderr") + " </dev/null";
        const int raw = std::system(command.c_str());
        out_ = Text("stdout");
        err_ = Text("stderr");
        // -1 is not an exit status, so a shell ended by a signal cannot pass for any of the values
        // the tests expect.
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    // `vorlen-cli ARGS` killed with SIGKILL after `seconds`, and reaped: once this returns the
    // process is gone, as a rerun after a crash finds it.
    void RunKilled(const std::vector<std::string> &args, const std::string &seconds) {
        std::string command =
            "cd " + Quote(dir_.Path().string()) + " && XDG_DATA_HOME=" + Quote(dir_ / "data") + " " + Quote(program_);
        for (const std::string &a : args)
            command += " " + Quote(a);
        // The delay goes to sleep unquoted and must be a plain number; fractions such as 0.03 need
        // a sleep that accepts them, as the GNU one does. If the run ends before the delay does,
        // kill has nothing to act on and its complaint is dropped.
        command += " >/dev/null 2>&1 </dev/null & p=$!; sleep " + seconds + "; kill -9 $p 2>/dev/null; wait $p";
        // The status is ignored because an interrupted run has none worth checking. out_ and err_
        // keep the text of the last Run.
        std::system(command.c_str());
    }
    // The string is built from the whole byte range, not from a C string, so text with zero bytes
    // in it, such as UTF-16, arrives complete.
    std::string Text(const std::string &name) const {
        const auto bytes = testing_support::ReadFile(dir_.Path() / name);
        return std::string(bytes.begin(), bytes.end());
    }

    // Must stay above program_, whose initializer uses it: members are initialized in the order
    // they are declared.
    TempDir dir_;
    std::string program_ = dir_ / "bin/vorlen-cli";
    std::string out_, err_;
};

TEST_F(UnpackCli, TreeIsWhatExtractAndDataExtractWriteForEachFile) {
    const std::vector<std::string> archives = game_fixture::WriteGame(dir_.Path() / "game", {});
    ASSERT_EQ(Run({"unpack", "-v", "-j", "3", "-C", "out", "game"}), 0) << err_;
    EXPECT_NE(out_.find("Archives: 3 (other files skipped: 1)\nSkipped, no plug-in takes it for an archive: " +
                        (dir_ / "game/readme.txt") + "\n"),
              std::string::npos)
        << out_;

    for (const std::string &rel : archives) {
        const fs::path folder = fs::path("one") / fs::path(rel).parent_path() / fs::path(rel).stem();
        fs::create_directories(dir_.Path() / folder);
        ASSERT_EQ(Run({"extract", "-C", folder.string(), "game/" + rel}), 0) << err_;
        for (const auto &e : fs::directory_iterator(dir_.Path() / folder)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("Blob", 0) == 0) continue; // not a datafile
            fs::create_directories(e.path().string() + ".d");
            ASSERT_EQ(Run({"data-extract", "-C", (folder / (name + ".d")).string(), (folder / name).string()}), 0)
                << err_;
        }
    }
    Tree unpacked = TreeOf(dir_.Path() / "out");
    unpacked.erase("vorlen-manifest.tsv");
    // data-extract -C puts the texture set dump, NAMEdump.txt, among the datafile's other outputs,
    // as unpack does.
    const Tree one = TreeOf(dir_.Path() / "one");
    EXPECT_EQ(Differences(unpacked, one), std::vector<std::string>());
}

TEST_F(UnpackCli, KilledAtAnyMomentThenRerunEndsAsACleanRun) {
    game_fixture::GamePlan plan;
    // A run has to outlast the delays below for a kill to land in its middle. With smaller figures
    // the test would still pass but prove less.
    plan.archives = 4;
    plan.entriesEach = 40;
    plan.rawBytes = 1500000;
    game_fixture::WriteGame(dir_.Path() / "game", plan);
    // Taken before the first run, so the comparison at the end covers the killed runs as well as
    // the complete ones.
    const Tree game = TreeOf(dir_.Path() / "game");
    ASSERT_EQ(Run({"unpack", "-j", "2", "-C", "clean", "game"}), 0) << err_;
    const Tree clean = TreeOf(dir_.Path() / "clean");
    for (const char *after : {"0.03", "0.1", "0.18"}) {
        SCOPED_TRACE(after);
        // Without this the second and third delay would start from the finished tree of the round
        // before.
        fs::remove_all(dir_.Path() / "out");
        // SIGKILL: nothing of the program runs after it, as with a crash or a power cut.
        RunKilled({"unpack", "-j", "2", "-C", "out", "game"}, after);
        ASSERT_EQ(Run({"unpack", "-j", "2", "-C", "out", "game"}), 0) << err_;
        // The manifest is not taken out here, so it has to equal that of the clean run too.
        EXPECT_EQ(Differences(TreeOf(dir_.Path() / "out"), clean), std::vector<std::string>());
        // No temporary file or work folder is left, not even an empty one.
        for (const auto &e : fs::recursive_directory_iterator(dir_.Path() / "out")) {
            // The walk visits folders as well as files. Work folders are known by the start of
            // their name, temporary files by its end.
            const std::string name = e.path().filename().string();
            EXPECT_FALSE(name.rfind(".vorlen-work-", 0) == 0 || name.ends_with(".part")) << e.path();
        }
    }
    EXPECT_EQ(Differences(TreeOf(dir_.Path() / "game"), game), std::vector<std::string>());
}

TEST_F(UnpackCli, FlagsReachThePlugInAndARefusalEndsTheRun) {
    game_fixture::WriteGame(dir_.Path() / "game", {});
    ASSERT_EQ(Run({"unpack", "-C", "clean", "game"}), 0) << err_;
    const Tree clean = TreeOf(dir_.Path() / "clean");
    // The plug-in of this build may not offer them yet: either it writes the files or it says so,
    // and a run without the flag then finishes the tree.
    for (const char *flag : {"--png", "--gltf"}) {
        // Files left by the previous flag must not count as output of this one.
        fs::remove_all(dir_.Path() / "out");
        const int status = Run({"unpack", flag, "-C", "out", "game"});
        const std::string format = std::string(flag) == "--png" ? "PNG" : "glTF";
        if (status == 0) {
            // The glTF flag is expected to give the binary form, so .glb files are counted and not
            // .gltf.
            const std::string extension = format == "PNG" ? ".png" : ".glb";
            int found = 0;
            for (const auto &[path, bytes] : TreeOf(dir_.Path() / "out"))
                found += path.ends_with(extension) ? 1 : 0;
            EXPECT_GT(found, 0) << flag;
            continue;
        }
        EXPECT_EQ(status, 1);
        EXPECT_NE(err_.find("vorlen-cli: error: the plug-in does not write " + format), std::string::npos) << err_;
        // The refused run's output folder is used again as it was left, so anything it wrote must
        // not disturb the plain run.
        ASSERT_EQ(Run({"unpack", "-C", "out", "game"}), 0) << err_;
        EXPECT_EQ(Differences(TreeOf(dir_.Path() / "out"), clean), std::vector<std::string>());
    }
}

// The modder's round trip: a texture edited with ImageMagick, a text edited by hand, packed, and
// read back by unpacking the new game.
TEST_F(UnpackCli, PackPutsEditsBackIntoANewGame) {
    game_fixture::WriteGame(dir_.Path() / "game", {});
    const Tree game = TreeOf(dir_.Path() / "game");
    ASSERT_EQ(Run({"unpack", "-C", "out", "game"}), 0) << err_;
    const std::string dds = "out/DataPC/Area_00/Rock_0_1.data.d/Tex_Rock.dds";
    ASSERT_EQ(std::system(("cd " + Quote(dir_.Path().string()) + " && convert " + dds +
                           " -negate -define dds:compression=dxt1 -define dds:mipmaps=6 " + dds)
                              .c_str()),
              0);
    const std::string text = "out/DataPC/Sub/Area_01/Menu_1_0.data.d/Menu_Strings.txt";
    std::string strings = Text(text);
    testing_support::WriteText(dir_.Path() / "game-text", strings);
    const std::string options("O\0p\0t\0i\0o\0n\0s\0", 14), edited("E\0d\0i\0t\0e\0d\0", 12);
    ASSERT_NE(strings.find(options), std::string::npos);
    strings.replace(strings.find(options), options.size(), edited);
    testing_support::WriteText(dir_.Path() / text, strings);
    const std::string obj = "out/DataPC/Area_02/Crate_2_2.data.d/Crate_Mesh.obj";
    testing_support::WriteText(dir_.Path() / obj, Text(obj) + "# moved a vertex\n");
    const Tree editedTree = TreeOf(dir_.Path() / "out");

    EXPECT_EQ(Run({"pack", "--dry-run", "-C", "new", "out"}), 1);
    EXPECT_NE(
        out_.find("Would rebuild " + (dir_ / "new/DataPC/Area_00.forge") + ":\n  entry 1 Rock_0_1.data (Tex_Rock.dds)"),
        std::string::npos)
        << out_;
    EXPECT_FALSE(fs::exists(dir_.Path() / "new"));
    EXPECT_EQ(Run({"pack", "-C", "new", "out"}), 1);
    EXPECT_NE(out_.find("Not packed: DataPC/Area_02/Crate_2_2.data.d/Crate_Mesh.obj: "), std::string::npos) << out_;
    EXPECT_NE(out_.find("Rebuilt " + (dir_ / "new/DataPC/Sub/Area_01.forge") +
                        ":\n  entry 0 Menu_1_0.data (Menu_Strings.txt)"),
              std::string::npos)
        << out_;
    EXPECT_EQ(Run({"pack", "--skip-unpackable", "-C", "new", "out"}), 0) << err_;
    // Unpacking the new game takes pack's record in it for a file that is no archive.
    const fs::path record = dir_.Path() / "new" / "vorlen-pack.tsv";
    ASSERT_TRUE(fs::exists(record));
    fs::rename(record, dir_.Path() / "record");

    ASSERT_EQ(Run({"unpack", "-C", "back", "new"}), 0) << err_;
    const Tree back = TreeOf(dir_.Path() / "back");
    std::vector<std::string> differ;
    for (const auto &[path, bytes] : back) {
        const auto found = editedTree.find(path);
        if (path != "vorlen-manifest.tsv" && (found == editedTree.end() || found->second != bytes))
            differ.push_back(path);
    }
    // The texture comes back as the plug-in writes DDS files: its own head, the edited pixels.
    EXPECT_EQ(differ,
              (std::vector<std::string>{"DataPC/Area_00/Rock_0_1.data", "DataPC/Area_00/Rock_0_1.data.d/Tex_Rock.dds",
                                        "DataPC/Sub/Area_01/Menu_1_0.data"}));
    const auto &mine = editedTree.at("DataPC/Area_00/Rock_0_1.data.d/Tex_Rock.dds");
    const auto &theirs = back.at("DataPC/Area_00/Rock_0_1.data.d/Tex_Rock.dds");
    ASSERT_EQ(mine.size(), theirs.size());
    EXPECT_TRUE(std::equal(mine.begin() + 128, mine.end(), theirs.begin() + 128));
    EXPECT_EQ(back.at("DataPC/Sub/Area_01/Menu_1_0.data.d/Menu_Strings.txt"),
              editedTree.at("DataPC/Sub/Area_01/Menu_1_0.data.d/Menu_Strings.txt"));
    EXPECT_EQ(Differences(TreeOf(dir_.Path() / "game"), game), std::vector<std::string>());

    // The text's edit undone: the archive pack wrote for it goes.
    fs::rename(dir_.Path() / "record", record);
    testing_support::WriteFile(dir_.Path() / text, testing_support::ReadFile(dir_.Path() / "game-text"));
    EXPECT_EQ(Run({"pack", "--skip-unpackable", "-C", "new", "out"}), 0) << err_;
    EXPECT_NE(out_.find("Removed, no edit going into it now: " + (dir_ / "new/DataPC/Sub/Area_01.forge") + "\n"),
              std::string::npos)
        << out_;
    EXPECT_FALSE(fs::exists(dir_.Path() / "new/DataPC/Sub/Area_01.forge"));
}

// A shared tree's manifest that names a file outside: refused with its line, nothing written.
TEST_F(UnpackCli, PackRefusesAManifestThatLeadsOut) {
    game_fixture::WriteGame(dir_.Path() / "game", {});
    ASSERT_EQ(Run({"unpack", "-C", "out", "game"}), 0) << err_;
    const std::string text = "out/DataPC/Area_00/Menu_0_0.data.d/Menu_Strings.txt";
    testing_support::WriteText(dir_.Path() / text, Text(text) + std::string("9\0|\0x\0|\0\r\0\n\0", 12));
    fs::create_directories(dir_.Path() / "victim");
    testing_support::WriteText(dir_.Path() / "victim/overwrite_me.txt", "keep");
    std::string manifest = Text("out/vorlen-manifest.tsv");
    for (size_t at; (at = manifest.find("\tDataPC/Area_00.forge\t")) != std::string::npos;)
        manifest.replace(at + 1, 20, "../victim/overwrite_me.txt");
    testing_support::WriteText(dir_.Path() / "out/vorlen-manifest.tsv", manifest);
    EXPECT_EQ(Run({"pack", "-C", "new", "out"}), 1);
    EXPECT_NE(err_.find("vorlen-cli: error: The manifest is damaged at line 3: the archive does not lie inside"),
              std::string::npos)
        << err_;
    EXPECT_EQ(out_, "");
    EXPECT_EQ(Text("victim/overwrite_me.txt"), "keep");
    EXPECT_FALSE(fs::exists(dir_.Path() / "new"));
}

TEST_F(UnpackCli, AnyNumberOfJobsIsTakenUpToTheCores) {
    game_fixture::WriteGame(dir_.Path() / "game", {});
    ASSERT_EQ(Run({"unpack", "-j", "1", "-C", "one", "game"}), 0) << err_;
    Tree one = TreeOf(dir_.Path() / "one");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Run({"unpack", "-j", "100000", "-C", "many", "game"}), 0) << err_;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    Tree many = TreeOf(dir_.Path() / "many");
    one.erase("vorlen-manifest.tsv");
    many.erase("vorlen-manifest.tsv");
    EXPECT_EQ(Differences(many, one), std::vector<std::string>());
    EXPECT_EQ(Run({"pack", "-j", "100000", "-C", "new", "many"}), 0) << err_;
    EXPECT_NE(out_.find("Changed outputs: 0"), std::string::npos) << out_;
}

// Two PATHs that hold an archive at one relative path would mix the two in one folder and one
// manifest: refused before OUT is made. One archive reached through two PATHs is one archive.
TEST_F(UnpackCli, ArchivesAtOneRelativePathInTwoPathsAreRefused) {
    game_fixture::WriteGame(dir_.Path() / "g1", {});
    game_fixture::WriteGame(dir_.Path() / "g2", game_fixture::GamePlan{1, 6, 600, 2});
    for (const auto &[first, second] : std::vector<std::pair<std::string, std::string>>{
             {"g1", "g2"}, {"g1/DataPC/Area_00.forge", "g2/DataPC/Area_00.forge"}}) {
        EXPECT_EQ(Run({"unpack", "-C", "out", first, second}), 2) << first;
        EXPECT_NE(err_.find((dir_ / first) + (first == "g1" ? "/DataPC/Area_00.forge" : "") + " and " +
                            (dir_ / second) + (second == "g2" ? "/DataPC/Area_00.forge" : "")),
                  std::string::npos)
            << err_;
        EXPECT_EQ(out_, "");
        EXPECT_FALSE(fs::exists(dir_.Path() / "out"));
    }
    // Names that differ in case only, under one PATH, are told apart as ever.
    fs::copy_file(dir_.Path() / "g2/DataPC/Area_00.forge", dir_.Path() / "g1/DataPC/AREA_00.forge");
    ASSERT_EQ(Run({"unpack", "-C", "out", "g1", "g1/DataPC/Area_00.forge"}), 0) << err_;
    EXPECT_NE(out_.find("Archives: 4 "), std::string::npos) << out_;
}

// An edited output survives a rerun that makes the rest of its datafile again, pack still finds
// the edit, and --force puts the unpacked file back.
TEST_F(UnpackCli, EditsSurviveARerunAndPackFindsThem) {
    game_fixture::WriteGame(dir_.Path() / "game", {});
    ASSERT_EQ(Run({"unpack", "-C", "out", "game"}), 0) << err_;
    const std::string folder = "out/DataPC/Area_00/Menu_0_0.data.d/";
    const std::string original = Text(folder + "Menu_Strings.txt");
    std::string strings = original;
    const std::string options("O\0p\0t\0i\0o\0n\0s\0", 14), edited("E\0d\0i\0t\0e\0d\0", 12);
    ASSERT_NE(strings.find(options), std::string::npos);
    strings.replace(strings.find(options), options.size(), edited);
    testing_support::WriteText(dir_.Path() / (folder + "Menu_Strings.txt"), strings);
    fs::remove(dir_.Path() / (folder + "Menu_Root.DA431C16"));

    ASSERT_EQ(Run({"unpack", "-C", "out", "game"}), 0) << err_;
    EXPECT_NE(out_.find("Kept, edited since unpacked: DataPC/Area_00/Menu_0_0.data.d/Menu_Strings.txt\n"),
              std::string::npos)
        << out_;
    EXPECT_EQ(Text(folder + "Menu_Strings.txt"), strings);
    EXPECT_TRUE(fs::exists(dir_.Path() / (folder + "Menu_Root.DA431C16")));
    // Only what this run wrote is counted: a rerun with nothing to do writes nothing.
    EXPECT_EQ(out_.find("Bytes written: 0 B"), std::string::npos) << out_;
    ASSERT_EQ(Run({"unpack", "-C", "out", "game"}), 0) << err_;
    EXPECT_NE(out_.find("Bytes written: 0 B in "), std::string::npos) << out_;

    ASSERT_EQ(Run({"pack", "-C", "new", "out"}), 0) << err_;
    EXPECT_NE(
        out_.find("Rebuilt " + (dir_ / "new/DataPC/Area_00.forge") + ":\n  entry 0 Menu_0_0.data (Menu_Strings.txt)"),
        std::string::npos)
        << out_;

    ASSERT_EQ(Run({"unpack", "--force", "-C", "out", "game"}), 0) << err_;
    EXPECT_NE(out_.find("Replaced, edited since unpacked: DataPC/Area_00/Menu_0_0.data.d/Menu_Strings.txt\n"),
              std::string::npos)
        << out_;
    EXPECT_EQ(Text(folder + "Menu_Strings.txt"), original);
}

// A link inside OUT to a folder outside, where unpack puts a folder or a file, on a first run and
// on a rerun: nothing outside changes. A folder that is a link fails the items that would go
// through it, each with a line naming it, and the others are done; a file's own name that is a
// link is replaced by the output.
TEST_F(UnpackCli, NothingIsWrittenThroughALinkInsideOut) {
    game_fixture::WriteGame(dir_.Path() / "game", {});
    forge_fixture::ArchivePlan dup;
    for (const char *name : {"Dup.data", "DUP.data"}) {
        forge_fixture::EntryPlan e;
        e.name = name;
        e.data.content = game_fixture::MenuDatafile(static_cast<uint32_t>(dup.entries.size()));
        dup.entries.push_back(e);
    }
    testing_support::WriteFile(dir_.Path() / "game/Dup.forge", forge_fixture::BuildForge(dup).bytes);
    ASSERT_EQ(Run({"unpack", "-C", "clean", "game"}), 0) << err_;
    Tree clean = TreeOf(dir_.Path() / "clean");
    clean.erase("vorlen-manifest.tsv");

    const fs::path elsewhere = dir_.Path() / "elsewhere";
    struct Case {
        std::string link; // relative to OUT
        bool folder;      // unpack puts a folder there
    };
    for (const Case &c : std::vector<Case>{{"DataPC/Area_02", true},
                                           {"DataPC/Area_00/Rock_0_1.data.d", true},
                                           {"Dup/collision-2", true},
                                           {"DataPC/Area_00/Menu_0_0.data", false},
                                           {"DataPC/Sub/Area_01/Menu_1_0.data.d/Menu_Strings.txt", false}}) {
        for (const bool rerun : {false, true}) {
            SCOPED_TRACE(c.link + (rerun ? ", rerun" : ", first run"));
            fs::remove_all(dir_.Path() / "out");
            fs::remove_all(elsewhere);
            const fs::path link = dir_.Path() / "out" / c.link;
            // On a rerun a folder has been moved out and linked back, one of its files lost on the way.
            if (rerun) {
                ASSERT_EQ(Run({"unpack", "-C", "out", "game"}), 0) << err_;
                if (c.folder) {
                    fs::rename(link, elsewhere);
                    fs::remove(elsewhere / TreeOf(elsewhere).begin()->first);
                }
                fs::remove_all(link);
            }
            fs::create_directories(elsewhere);
            testing_support::WriteText(elsewhere / "mine.txt", "keep");
            const Tree outside = TreeOf(elsewhere);
            fs::create_directories(link.parent_path());
            fs::create_directory_symlink(elsewhere, link);

            const int status = Run({"unpack", "-C", "out", "game"});
            EXPECT_EQ(Differences(TreeOf(elsewhere), outside), std::vector<std::string>());
            Tree out = TreeOf(dir_.Path() / "out");
            out.erase("vorlen-manifest.tsv");
            if (!c.folder) {
                EXPECT_EQ(status, 0) << err_;
                EXPECT_FALSE(fs::is_symlink(link));
                EXPECT_EQ(Differences(out, clean), std::vector<std::string>());
                continue;
            }
            EXPECT_EQ(status, 1);
            EXPECT_TRUE(fs::is_symlink(link));
            const std::string refusal = ": \"" + link.string() + "\" is a link; nothing is written through links.\n";
            int failures = 0;
            for (size_t at = 0, end; (end = err_.find('\n', at)) != std::string::npos; at = end + 1)
                if (err_.compare(at, 2, "! ") == 0) {
                    ++failures;
                    EXPECT_TRUE(err_.substr(at, end + 1 - at).ends_with(refusal)) << err_;
                }
            EXPECT_GT(failures, 0);
            EXPECT_NE(out_.find("Failures: " + std::to_string(failures) + "\n  " + std::to_string(failures) + refusal),
                      std::string::npos)
                << out_;
            // Every other output is there as a clean run writes it.
            Tree rest = clean;
            std::erase_if(rest, [&](const auto &file) { return file.first.starts_with(c.link + "/"); });
            EXPECT_EQ(Differences(out, rest), std::vector<std::string>());
        }
    }
}

TEST_F(UnpackCli, UsageErrors) {
    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{"unpack", "game"},
                                               {"unpack", "-C", "out"},
                                               {"unpack", "-j", "0", "-C", "out", "game"},
                                               {"unpack", "-j", "x", "-C", "out", "game"},
                                               {"unpack", "-i", "1", "-C", "out", "game"},
                                               {"unpack", "-d", "-C", "out", "game"},
                                               {"pack", "--png", "-C", "new", "out"},
                                               {"pack", "out"},
                                               {"pack", "-C", "new"},
                                               {"pack", "-C", "new", "out", "more"}}) {
        EXPECT_EQ(Run(args), 2) << testing::PrintToString(args);
        EXPECT_NE(err_.find("Try 'vorlen-cli help'"), std::string::npos) << err_;
    }
    EXPECT_EQ(Run({"unpack", "-C", "out", "missing"}), 1);
    EXPECT_NE(err_.find("! " + (dir_ / "missing")), std::string::npos) << err_;
    EXPECT_EQ(Run({"pack", "-C", "new", "missing"}), 1);
    EXPECT_NE(err_.find("vorlen-cli: error: There is no vorlen-manifest.tsv in " + (dir_ / "missing")),
              std::string::npos)
        << err_;
}

} // namespace
