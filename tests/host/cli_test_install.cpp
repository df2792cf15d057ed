// vorlen-cli pack --into and restore as a script runs them, with the real plug-in beside a copy of
// the program: the loop and its statuses, a process stopped after each of its steps and then run
// again (either command), and links in the game folder.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "datafile_builder.h"
#include "file_tree.h"
#include "game_builder.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Differences;
using testing_support::TempDir;
using testing_support::Tree;
using testing_support::TreeOf;

constexpr int kStopped = 99; // the status of a run stopped by VORLEN_TEST_STOP_AFTER

// A single quote can't be escaped inside a single-quoted shell word, so each one closes the word,
// adds \' and opens it again: it's becomes 'it'\''s'. Every other character, spaces and $
// included, reaches the program as it is.
std::string Quote(const std::string &s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Every test starts from a game folder as it was first written and an unpacked tree `out` with two
// edited texts that are not in the game yet. The tests change the game through Run, which leaves
// the output of the latest run in out_ and err_, and compare the folder with pristine_.
class InstallCli : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_.Path() / "bin" / "plugins");
        fs::copy_file(VORLEN_CLI_PATH, program_);
        fs::copy_file(IRVANE_PATH, dir_.Path() / "bin" / "plugins" / "irvane.so");
        archives_ = game_fixture::WriteGame(dir_.Path() / "game", {});
        // Taken before any run of the program, so it also shows whether a command that should only
        // read the game has written to it.
        pristine_ = TreeOf(dir_.Path() / "game");
        ASSERT_EQ(Run({"unpack", "-C", "out", "game"}), 0) << err_;
        // The two edits belong to different archives, Area_00 and Sub/Area_01, so an install has
        // two archives to replace and can be stopped between them. The third archive has no edit
        // and must stay as it is.
        testing_support::WriteFile(dir_.Path() / "out/DataPC/Area_00/Menu_0_0.data.d/Menu_Strings.txt",
                                   fixtures::StringPackageText({{1, u"Jouer"}, {2, u"Options"}}));
        testing_support::WriteFile(dir_.Path() / "out/DataPC/Sub/Area_01/Menu_1_4.data.d/Menu_Strings.txt",
                                   fixtures::StringPackageText({{1, u"Spielen"}}));
    }

    // `vorlen-cli ARGS` in the test folder, stdout and stderr kept; stopped after step `stopAfter`.
    int Run(const std::vector<std::string> &args, int stopAfter = 0) {
        // The `cd` lets tests pass short relative paths such as `game`, while the messages they
        // check hold absolute ones. XDG_DATA_HOME points into the test folder, so the user's own
        // data folder plays no part.
        std::string command = "cd " + Quote(dir_.Path().string()) + " && XDG_DATA_HOME=" + Quote(dir_ / "data");
        // With 0 the variable is not set at all, so steps count from 1. It has to come before the
        // program's name, where the shell takes it as environment and not as an argument.
        if (stopAfter) command += " VORLEN_TEST_STOP_AFTER=" + std::to_string(stopAfter);
        command += " " + Quote(program_);
        for (const std::string &a : args)
            command += " " + Quote(a);
        command += " >" + Quote(dir_ / "stdout") + " 2>" + Quote(dir_ / "stderr") + " </dev/null";
        const int raw = std::system(command.c_str());
        out_ = Text("stdout");
        err_ = Text("stderr");
        // std::system gives a wait status, not an exit code: an exit with 2 has to be unpacked by
        // WEXITSTATUS. If the shell could not be started or was itself ended by a signal, the
        // result is -1, which matches no status a test expects.
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    std::string Text(const std::string &name) const {
        const auto bytes = testing_support::ReadFile(dir_.Path() / name);
        return std::string(bytes.begin(), bytes.end());
    }
    // The game folder made anew from `tree`.
    void Reset(const Tree &tree) {
        // This also clears backups, locks and links left by the run before. remove_all deletes a
        // link itself and not what it points to, so a folder outside the game keeps its files.
        fs::remove_all(dir_.Path() / "game");
        for (const auto &[path, bytes] : tree) {
            fs::create_directories((dir_.Path() / "game" / path).parent_path());
            testing_support::WriteFile(dir_.Path() / "game" / path, bytes);
        }
    }
    // Every archive of the game is whole: the original or the installed one.
    void ExpectWhole(const Tree &installed, const std::string &when) {
        const Tree now = TreeOf(dir_.Path() / "game");
        // Only the game's own archives are looked at, since a stopped run may leave other files
        // beside them. Each archive is judged alone: one installed and one still original is a
        // valid state halfway through.
        for (const std::string &rel : archives_) {
            ASSERT_TRUE(now.count(rel)) << rel << " gone " << when;
            EXPECT_TRUE(now.at(rel) == pristine_.at(rel) || now.at(rel) == installed.at(rel))
                << rel << " is neither the original nor the installed one " << when;
        }
    }

    TempDir dir_;
    // Initialised from dir_, so dir_ must stay declared above it.
    std::string program_ = dir_ / "bin/vorlen-cli";
    std::vector<std::string> archives_;
    Tree pristine_;
    std::string out_, err_;
};

TEST_F(InstallCli, TheLoopAndItsStatuses) {
    ASSERT_EQ(Run({"pack", "--dry-run", "--into", "game", "out"}), 0) << err_;
    EXPECT_NE(out_.find("Would install " + (dir_ / "game/DataPC/Area_00.forge") + ":\n  entry 0 Menu_0_0.data"),
              std::string::npos)
        << out_;
    // A dry run names what it would do but leaves the game byte for byte as it was.
    EXPECT_EQ(Differences(TreeOf(dir_.Path() / "game"), pristine_), std::vector<std::string>());

    ASSERT_EQ(Run({"pack", "--into", "game", "out"}), 0) << err_;
    EXPECT_NE(out_.find("Installed " + (dir_ / "game/DataPC/Area_00.forge") + " (its original kept in " +
                        (dir_ / "game/.vorlen-backup/DataPC/Area_00.forge") + "):\n"),
              std::string::npos)
        << out_;
    EXPECT_NE(TreeOf(dir_.Path() / "game").at("DataPC/Area_00.forge"), pristine_.at("DataPC/Area_00.forge"));
    ASSERT_EQ(Run({"restore", "game"}), 0) << err_;
    EXPECT_EQ(out_, "Restored " + (dir_ / "game/DataPC/Area_00.forge") + "\nRestored " +
                        (dir_ / "game/DataPC/Sub/Area_01.forge") + "\n");
    EXPECT_EQ(Differences(TreeOf(dir_.Path() / "game"), pristine_), std::vector<std::string>());
    EXPECT_FALSE(fs::exists(dir_.Path() / "game/.vorlen-backup"));
    // Having nothing to restore counts as success, so a script may call restore twice.
    ASSERT_EQ(Run({"restore", "game"}), 0) << err_;
    EXPECT_EQ(out_, "Nothing to restore: " + (dir_ / "game") + " has no .vorlen-backup.\n");

    // An archive changed since the unpack: refused, exit 1, nothing installed; --force installs it.
    game_fixture::GamePlan other;
    other.seed = 7;
    testing_support::WriteFile(dir_.Path() / "game/DataPC/Area_00.forge",
                               forge_fixture::BuildForge(game_fixture::GameArchive(other, 0)).bytes);
    // Only Area_00 was changed, yet the edit for Sub/Area_01 is held back too: one refused archive
    // stops the whole install.
    EXPECT_EQ(Run({"pack", "--into", "game", "out"}), 1);
    EXPECT_NE(out_.find("Refused: DataPC/Area_00.forge: it changed since it was unpacked (--force installs it)\n"
                        "Nothing was installed.\n"),
              std::string::npos)
        << out_;
    EXPECT_FALSE(fs::exists(dir_.Path() / "game/.vorlen-backup"));
    EXPECT_EQ(Run({"pack", "--force", "--into", "game", "out"}), 0) << err_;

    struct Usage {
        std::vector<std::string> args;
    };
    // Wrong usage ends with 2, which lets a script tell it from a refused or failed run, which
    // ends with 1.
    const std::vector<Usage> misuses = {
        {{"pack", "--into", "game", "-C", "new", "out"}},
        {{"pack", "--force", "-C", "new", "out"}},
        {{"pack", "--into", "game"}},
        {{"restore"}},
        {{"restore", "game", "more"}},
        {{"restore", "-j", "2", "game"}},
        {{"unpack", "--into", "game", "game"}},
    };
    for (const Usage &u : misuses)
        EXPECT_EQ(Run(u.args), 2) << u.args[0] << " " << u.args[1] << ": " << err_;
}

TEST_F(InstallCli, ALiveProcessKeepsASecondRunOffTheGame) {
    const fs::path lock = dir_.Path() / "game/.vorlen-backup/vorlen-lock";
    fs::create_directories(lock.parent_path());
    // This test's process stands for a vorlen-cli that is still at work.
    const std::string alive = std::to_string(::getpid()) + "\n";
    // The lock is a text file with the process number in decimal and a newline.
    testing_support::WriteFile(lock, std::vector<uint8_t>(alive.begin(), alive.end()));
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"pack", "--into", "game", "out"}, std::vector<std::string>{"restore", "game"}}) {
        EXPECT_EQ(Run(args), 1) << args[0];
        EXPECT_NE(err_.find("Another vorlen-cli (process " + std::to_string(::getpid()) + ") works on"),
                  std::string::npos)
            << err_;
        EXPECT_EQ(TreeOf(dir_.Path() / "game").at("DataPC/Area_00.forge"), pristine_.at("DataPC/Area_00.forge"));
        // A run that is turned away must leave the lock, as it belongs to the other process.
        EXPECT_TRUE(fs::exists(lock));
    }
    // One left by a process that is gone is taken over.
    const std::string gone = "999999999\n";
    // The number is above the highest process number Linux hands out, so no running process can
    // have it by chance.
    testing_support::WriteFile(lock, std::vector<uint8_t>(gone.begin(), gone.end()));
    EXPECT_EQ(Run({"pack", "--into", "game", "out"}), 0) << err_;
    EXPECT_FALSE(fs::exists(lock));
}

TEST_F(InstallCli, StoppedAfterAnyStepThenRerunFinishesTheJob) {
    // What an uninterrupted install leaves, in a copy of the game.
    fs::copy(dir_.Path() / "game", dir_.Path() / "reference", fs::copy_options::recursive);
    ASSERT_EQ(Run({"pack", "--into", "reference", "out"}), 0) << err_;
    // This tree includes the backup folder, so it serves both as the expected end of an install
    // and as the state a restore starts from. Comparing it with `game` needs an install to leave
    // nothing that depends on the folder's name.
    const Tree installed = TreeOf(dir_.Path() / "reference");
    ASSERT_NE(installed.at("DataPC/Area_00.forge"), pristine_.at("DataPC/Area_00.forge"));

    // Each job stopped after each of its steps, then finished by a rerun of either command.
    struct Job {
        std::vector<std::string> args;
        const Tree *from;
    };
    const std::vector<Job> jobs = {{{"pack", "--into", "game", "out"}, &pristine_}, {{"restore", "game"}, &installed}};
    for (const Job &job : jobs) {
        // Counted so that the loop can't pass without testing anything: if the program ignored the
        // variable, the first run would end with 0 and stops would stay 0.
        int stops = 0;
        // The number of steps is not known here, so the loop goes on until a run is no longer
        // stopped. If a job could be stopped at 7 places, steps 1 to 7 would give kStopped and
        // step 8 would run to its end with 0. Any other status ends the loop too, but fails the
        // check.
        for (int step = 1;; ++step) {
            const std::string when = "after step " + std::to_string(step) + " of " + job.args[0];
            Reset(*job.from);
            const int status = Run(job.args, step);
            if (status != kStopped) {
                EXPECT_EQ(status, 0) << when << ": " << err_;
                break;
            }
            ++stops;
            ExpectWhole(installed, when);
            // Always pack, whichever job was stopped: after half a restore it has to bring the
            // game forward to the installed state again.
            ASSERT_EQ(Run({"pack", "--into", "game", "out"}), 0) << when << ": " << err_;
            EXPECT_EQ(Differences(TreeOf(dir_.Path() / "game"), installed), std::vector<std::string>()) << when;

            // The rerun above used up the stopped state, so it is made once more for restore. The
            // same step has to stop the job again, which needs the order of steps to be the same
            // on each run.
            Reset(*job.from);
            ASSERT_EQ(Run(job.args, step), kStopped) << when;
            ASSERT_EQ(Run({"restore", "game"}), 0) << when << ": " << err_;
            // The whole folder is compared, so a backup or temporary file left behind by the
            // stopped run would show up as well.
            EXPECT_EQ(Differences(TreeOf(dir_.Path() / "game"), pristine_), std::vector<std::string>()) << when;
        }
        // Two archives go in or out, each in its steps.
        EXPECT_GE(stops, 5) << job.args[0];
    }
}

TEST_F(InstallCli, LinksInTheGameAreNotFollowedOut) {
    const fs::path game = dir_.Path() / "game", elsewhere = dir_.Path() / "elsewhere";
    struct Case {
        const char *name;
        std::string link; // in the game, to a copy of what it replaces in `elsewhere`
        bool folder = false;
    };
    const std::vector<Case> cases = {
        {"a folder of the game", "DataPC", true},
        {"the archive itself", "DataPC/Area_00.forge"},
        {"the backup folder", ".vorlen-backup", true},
    };
    for (const Case &c : cases) {
        Reset(pristine_);
        fs::remove_all(elsewhere);
        fs::create_directories(elsewhere);
        const fs::path target = elsewhere / "target";
        // The pristine game has no .vorlen-backup, so that case takes the other branch and links
        // to an empty folder. The other two move the real content out first, so the game still
        // reads the same through the link.
        if (fs::exists(game / c.link)) {
            fs::copy(game / c.link, target, fs::copy_options::recursive);
            fs::remove_all(game / c.link);
        } else {
            fs::create_directories(target);
        }
        if (c.folder)
            fs::create_directory_symlink(target, game / c.link);
        else
            fs::create_symlink(target, game / c.link);
        // Taken once the target is filled and before the program runs, so any later difference was
        // made through the link.
        const Tree outside = TreeOf(elsewhere);
        EXPECT_EQ(Run({"pack", "--into", "game", "out"}), 1) << c.name << ": " << out_;
        EXPECT_NE(err_.find("link"), std::string::npos) << c.name << ": " << err_;
        EXPECT_EQ(Differences(TreeOf(elsewhere), outside), std::vector<std::string>()) << c.name;
        // The link has to survive too: pack refuses it and does not swap it for a real file or
        // folder.
        EXPECT_TRUE(fs::is_symlink(game / c.link)) << c.name;
        // In the first two cases the refused pack installed nothing, so restore has nothing to put
        // back and ends with 0. Where the backup folder itself is the link, restore would have to
        // go through it, and ends with 1.
        EXPECT_EQ(Run({"restore", "game"}), c.link == ".vorlen-backup" ? 1 : 0) << c.name << ": " << err_;
        EXPECT_EQ(Differences(TreeOf(elsewhere), outside), std::vector<std::string>()) << c.name;
    }
}

} // namespace
