// A mod installed into a generated game folder and taken back out, in-process with the real
// plug-in: restore gives back the folder byte for byte, a second install keeps the first
// original, an archive changed since the unpack is refused unless forced, a damaged backup is
// not put back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "datafile_builder.h"
#include "dll_handler.h"
#include "file_tree.h"
#include "game_builder.h"
#include "game_install.h"
#include "manifest.h"
#include "real_plugin.h"
#include "test_files.h"
#include "unpack.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Differences;
using testing_support::TempDir;
using testing_support::Tree;
using testing_support::TreeOf;

const std::vector<vorlen::DLL_record> &Plugins() { return testing_support::RealPlugins(); }

const std::string kArea0 = "DataPC/Area_00.forge";
const std::string kRock = "DataPC/Area_00/Rock_0_1.data.d/Tex_Rock.dds";
const std::string kText = "DataPC/Sub/Area_01/Menu_1_4.data.d/Menu_Strings.txt";

void UnpackInto(const fs::path &game, const fs::path &out) {
    vorlen::UnpackOptions options;
    options.paths = {game.string()};
    options.out = out.string();
    options.threads = 4;
    const vorlen::UnpackSummary s = vorlen::Unpack(Plugins(), options);
    ASSERT_TRUE(s.failures.empty()) << s.failures[0].item << ": " << s.failures[0].reason;
}

class InstallGame : public ::testing::Test {
protected:
    void SetUp() override {
        game_fixture::WriteGame(game_, plan_);
        before_ = TreeOf(game_);
        UnpackInto(game_, out_);
    }

    vorlen::InstallSummary Install(bool force = false) {
        vorlen::InstallOptions options;
        options.game = game_.string();
        options.out = out_.string();
        options.threads = 4;
        options.force = force;
        return vorlen::PackIntoGame(Plugins(), options);
    }
    // The texture's pixels changed, its DDS head kept.
    void EditRock(uint8_t mask) {
        std::vector<uint8_t> pixels = testing_support::ReadFile(out_ / kRock);
        for (size_t i = 128; i < pixels.size(); i += 5)
            pixels[i] = static_cast<uint8_t>(pixels[i] ^ mask);
        testing_support::WriteFile(out_ / kRock, pixels);
    }
    static std::vector<std::string> Rels(const vorlen::InstallSummary &s) {
        std::vector<std::string> rels;
        for (const vorlen::InstalledArchive &a : s.installed)
            rels.push_back(a.rel + (a.kept ? " kept" : ""));
        return rels;
    }
    // What an unpack of the game as it is now finds at `rel`.
    std::vector<uint8_t> UnpackedNow(const std::string &rel) {
        const fs::path again = dir_.Path() / ("again" + std::to_string(++unpacks_));
        UnpackInto(game_, again);
        return testing_support::ReadFile(again / rel);
    }

    TempDir dir_;
    game_fixture::GamePlan plan_{3, 8, 600, 4};
    fs::path game_ = dir_.Path() / "game", out_ = dir_.Path() / "out";
    fs::path backup_ = game_ / vorlen::kBackupFolderName;
    Tree before_;
    int unpacks_ = 0;
};

TEST_F(InstallGame, InstallThenRestoreGivesBackTheFolderByteForByte) {
    const std::vector<uint8_t> unpackedRock = testing_support::ReadFile(out_ / kRock);
    EditRock(0x5A);
    testing_support::WriteFile(out_ / kText,
                               fixtures::StringPackageText({{1, u"Jouer"}, {2, u"Options"}, {3, u"Quitter"}}));
    const vorlen::InstallSummary s = Install();
    EXPECT_TRUE(s.refused.empty()) << s.refused[0];
    EXPECT_TRUE(s.pack.failures.empty());
    EXPECT_EQ(Rels(s), (std::vector<std::string>{"DataPC/Area_00.forge kept", "DataPC/Sub/Area_01.forge kept"}));

    // The originals lie aside at their paths, the game holds the rebuilt archives, and an unpack
    // of the game (which leaves the backup folder out) finds the edit.
    const Tree installed = TreeOf(game_);
    for (const std::string &rel : {kArea0, std::string("DataPC/Sub/Area_01.forge")}) {
        EXPECT_EQ(installed.at(std::string(vorlen::kBackupFolderName) + "/" + rel), before_.at(rel)) << rel;
        EXPECT_NE(installed.at(rel), before_.at(rel)) << rel;
    }
    EXPECT_EQ(installed.at("DataPC/Area_02.forge"), before_.at("DataPC/Area_02.forge"));
    const std::vector<uint8_t> rock = UnpackedNow(kRock);
    EXPECT_EQ(rock, testing_support::ReadFile(out_ / kRock));
    EXPECT_NE(rock, unpackedRock);
    EXPECT_FALSE(fs::exists(dir_.Path() / "again1" / vorlen::kBackupFolderName));

    const vorlen::RestoreSummary r = vorlen::RestoreGame(game_.string());
    EXPECT_TRUE(r.hadBackup);
    EXPECT_TRUE(r.problems.empty()) << r.problems[0];
    EXPECT_EQ(r.restored, (std::vector<std::string>{"DataPC/Area_00.forge", "DataPC/Sub/Area_01.forge"}));
    EXPECT_EQ(Differences(TreeOf(game_), before_), std::vector<std::string>());
    EXPECT_FALSE(fs::exists(backup_));
    // Once more there is nothing to restore.
    EXPECT_FALSE(vorlen::RestoreGame(game_.string()).hadBackup);
}

TEST_F(InstallGame, ASecondInstallKeepsTheFirstOriginalAndRebuildsFromIt) {
    const std::vector<uint8_t> unpackedRock = testing_support::ReadFile(out_ / kRock);
    EditRock(0x5A);
    ASSERT_EQ(Rels(Install()).size(), 1u);
    const std::vector<uint8_t> firstInstall = testing_support::ReadFile(game_ / kArea0);
    // The texture edit taken back and the text edited: the second install holds the text alone,
    // rebuilt from the game's original, not from the first install.
    testing_support::WriteFile(out_ / kRock, unpackedRock);
    const std::string text0 = "DataPC/Area_00/Menu_0_0.data.d/Menu_Strings.txt";
    testing_support::WriteFile(out_ / text0, fixtures::StringPackageText({{1, u"Neu"}, {2, u"Mehr"}}));
    const vorlen::InstallSummary s = Install();
    EXPECT_EQ(Rels(s), (std::vector<std::string>{kArea0}));
    EXPECT_EQ(testing_support::ReadFile(backup_ / kArea0), before_.at(kArea0));
    EXPECT_NE(testing_support::ReadFile(game_ / kArea0), firstInstall);
    EXPECT_EQ(UnpackedNow(kRock), unpackedRock);

    EXPECT_TRUE(vorlen::RestoreGame(game_.string()).problems.empty());
    EXPECT_EQ(Differences(TreeOf(game_), before_), std::vector<std::string>());
}

TEST_F(InstallGame, NothingChangedInstallsNothingAndLeavesNoBackupFolder) {
    const vorlen::InstallSummary s = Install();
    EXPECT_TRUE(s.installed.empty());
    EXPECT_TRUE(s.pack.archives.empty());
    EXPECT_EQ(Differences(TreeOf(game_), before_), std::vector<std::string>());
    EXPECT_FALSE(fs::exists(backup_));
}

TEST_F(InstallGame, AnArchiveChangedSinceTheUnpackIsRefusedUnlessForced) {
    EditRock(0x33);
    // The same entry names with other contents: pack's own check of the names lets it through.
    game_fixture::GamePlan other = plan_;
    other.seed = 9;
    testing_support::WriteFile(game_ / kArea0, forge_fixture::BuildForge(game_fixture::GameArchive(other, 0)).bytes);
    const Tree changed = TreeOf(game_);
    const vorlen::InstallSummary refused = Install();
    ASSERT_EQ(refused.refused.size(), 1u);
    EXPECT_NE(refused.refused[0].find("changed since it was unpacked"), std::string::npos) << refused.refused[0];
    EXPECT_TRUE(refused.installed.empty());
    EXPECT_EQ(Differences(TreeOf(game_), changed), std::vector<std::string>());

    const vorlen::InstallSummary forced = Install(true);
    EXPECT_TRUE(forced.refused.empty());
    EXPECT_EQ(Rels(forced), (std::vector<std::string>{kArea0 + " kept"}));
    // What was in the game's place is what comes back.
    EXPECT_TRUE(vorlen::RestoreGame(game_.string()).problems.empty());
    EXPECT_EQ(Differences(TreeOf(game_), changed), std::vector<std::string>());
}

TEST_F(InstallGame, AnInstalledArchiveReplacedSinceIsRefusedUnlessForced) {
    EditRock(0x33);
    ASSERT_EQ(Rels(Install()).size(), 1u);
    // Something else put over the installed archive (a game update, a copy by hand).
    testing_support::WriteFile(game_ / kArea0, before_.at("DataPC/Area_02.forge"));
    EditRock(0x44);
    const vorlen::InstallSummary s = Install();
    ASSERT_EQ(s.refused.size(), 1u);
    EXPECT_NE(s.refused[0].find("since the last pack --into"), std::string::npos) << s.refused[0];
    EXPECT_EQ(testing_support::ReadFile(game_ / kArea0), before_.at("DataPC/Area_02.forge"));
    EXPECT_EQ(Rels(Install(true)), (std::vector<std::string>{kArea0}));
    EXPECT_EQ(testing_support::ReadFile(backup_ / kArea0), before_.at(kArea0));
}

TEST_F(InstallGame, ADamagedBackupIsNotPutBack) {
    EditRock(0x21);
    ASSERT_EQ(Rels(Install()).size(), 1u);
    const std::vector<uint8_t> modded = testing_support::ReadFile(game_ / kArea0);
    std::vector<uint8_t> damaged = before_.at(kArea0);
    damaged[damaged.size() / 2] ^= 1;
    testing_support::WriteFile(backup_ / kArea0, damaged);
    const vorlen::RestoreSummary r = vorlen::RestoreGame(game_.string());
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_NE(r.problems[0].find("not as it was kept"), std::string::npos) << r.problems[0];
    EXPECT_EQ(testing_support::ReadFile(game_ / kArea0), modded);
    EXPECT_EQ(testing_support::ReadFile(backup_ / kArea0), damaged);
    // Mended, it goes back on the next restore.
    testing_support::WriteFile(backup_ / kArea0, before_.at(kArea0));
    EXPECT_TRUE(vorlen::RestoreGame(game_.string()).problems.empty());
    EXPECT_EQ(Differences(TreeOf(game_), before_), std::vector<std::string>());
}

TEST_F(InstallGame, AManifestWithoutTheArchivesChecksumsIsRefusedUnlessForced) {
    // As an unpack of an earlier version wrote it.
    vorlen::Manifest manifest = *vorlen::ReadManifest((out_ / vorlen::kManifestName).string());
    ASSERT_FALSE(manifest.archives.empty());
    manifest.archives.clear();
    vorlen::WriteManifest((out_ / vorlen::kManifestName).string(), manifest);
    EditRock(0x11);
    const vorlen::InstallSummary s = Install();
    ASSERT_EQ(s.refused.size(), 1u);
    EXPECT_NE(s.refused[0].find("no checksum"), std::string::npos) << s.refused[0];
    EXPECT_EQ(Differences(TreeOf(game_), before_), std::vector<std::string>());
    EXPECT_EQ(Rels(Install(true)).size(), 1u);
}

} // namespace
