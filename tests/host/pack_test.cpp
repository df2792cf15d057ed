// The way back from an unpack, in-process with the real plug-in: edits of textures, string
// packages and whole datafiles packed into a new game folder and read back by unpacking it;
// what cannot go back; a dry run and an unchanged tree write nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "datafile_builder.h"
#include "dll_handler.h"
#include "game_builder.h"
#include "manifest.h"
#include "pack.h"
#include "test_files.h"
#include "unpack.h"
#include "real_plugin.h"
#include "file_tree.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Differences;
using testing_support::TempDir;
using testing_support::Tree;
using testing_support::TreeOf;

const std::vector<vorlen::DLL_record> &Plugins() { return testing_support::RealPlugins(); }

void UnpackInto(const fs::path &game, const fs::path &out) {
    vorlen::UnpackOptions options;
    options.paths = {game.string()};
    options.out = out.string();
    options.threads = 4;
    const vorlen::UnpackSummary s = vorlen::Unpack(Plugins(), options);
    ASSERT_TRUE(s.failures.empty()) << s.failures[0].item << ": " << s.failures[0].reason;
}

vorlen::PackSummary PackInto(const fs::path &out, const fs::path &newGame, bool dryRun = false, int threads = 4) {
    vorlen::PackOptions options;
    options.out = out.string();
    options.newGame = newGame.string();
    options.threads = threads;
    options.dryRun = dryRun;
    return vorlen::Pack(Plugins(), options);
}

class PackGame : public ::testing::Test {
protected:
    void SetUp() override {
        game_fixture::WriteGame(game_, game_fixture::GamePlan{3, 8, 600, 4});
        before_ = TreeOf(game_);
        UnpackInto(game_, out_);
    }
    void TearDown() override { EXPECT_EQ(Differences(TreeOf(game_), before_), std::vector<std::string>()); }

    void Edit(const std::string &rel, const std::vector<uint8_t> &bytes) {
        testing_support::WriteFile(out_ / rel, bytes);
    }

    TempDir dir_;
    fs::path game_ = dir_.Path() / "game", out_ = dir_.Path() / "out", newGame_ = dir_.Path() / "new";
    Tree before_;
};

TEST_F(PackGame, EditsComeBackAndEverythingElseStaysAsItWas) {
    // Texture pixels changed in place (the plug-in's own DDS head kept), a string package's
    // text rewritten, two textures and a text of one archive, a whole datafile that is no
    // resource's (a blob), and an OBJ, which has no way back.
    const std::string dds = "DataPC/Area_00/Rock_0_1.data.d/Tex_Rock.dds";
    std::vector<uint8_t> pixels = testing_support::ReadFile(out_ / dds);
    for (size_t i = 128; i < pixels.size(); i += 7)
        pixels[i] = static_cast<uint8_t>(pixels[i] ^ 0x5A);
    Edit(dds, pixels);
    const std::string dds2 = "DataPC/Area_00/Rock_0_5.data.d/Tex_Rock.dds";
    std::vector<uint8_t> pixels2 = testing_support::ReadFile(out_ / dds2);
    std::reverse(pixels2.begin() + 128, pixels2.end());
    Edit(dds2, pixels2);
    const std::string text = "DataPC/Area_00/Menu_0_0.data.d/Menu_Strings.txt";
    Edit(text, fixtures::StringPackageText({{1, u"Neues Spiel"}, {2, u"Einstellungen"}, {3, u"Ende"}}));
    const std::string text2 = "DataPC/Sub/Area_01/Menu_1_4.data.d/Menu_Strings.txt";
    Edit(text2, fixtures::StringPackageText({{1, u"Jouer"}, {2, u"Options"}, {3, u"Quitter"}, {4, u"Encore"}}));
    const std::string blob = "DataPC/Sub/Area_01/Blob_1_3.data";
    Edit(blob, forge_fixture::CompressibleBytes(5000, 99));
    const std::string obj = "DataPC/Area_02/Crate_2_2.data.d/Crate_Mesh.obj";
    std::vector<uint8_t> mesh = testing_support::ReadFile(out_ / obj);
    mesh.push_back('\n');
    Edit(obj, mesh);
    const Tree edited = TreeOf(out_);

    const vorlen::PackSummary s = PackInto(out_, newGame_);
    EXPECT_TRUE(s.failures.empty()) << s.failures[0];
    EXPECT_EQ(s.changed, 6);
    ASSERT_EQ(s.notPacked.size(), 1u);
    EXPECT_EQ(s.notPacked[0].path, obj);
    // Exactly the archives with edits that go back, at their places in the game.
    EXPECT_EQ(fs::exists(newGame_ / "DataPC/Area_02.forge"), false);
    std::vector<std::string> written;
    for (const auto &[path, bytes] : TreeOf(newGame_))
        written.push_back(path);
    EXPECT_EQ(written,
              (std::vector<std::string>{"DataPC/Area_00.forge", "DataPC/Sub/Area_01.forge", vorlen::kPackRecordName}));
    // The rebuilds compress on the cores they are given: on one, the same bytes.
    const fs::path single = dir_.Path() / "single";
    EXPECT_TRUE(PackInto(out_, single, false, 1).failures.empty());
    Tree one = TreeOf(single), many = TreeOf(newGame_);
    one.erase(vorlen::kPackRecordName);
    many.erase(vorlen::kPackRecordName);
    EXPECT_EQ(Differences(one, many), std::vector<std::string>());

    // Read back: the edits are there, the other outputs are the bytes they were; only the
    // rebuilt datafiles differ, and the OBJ, which went nowhere.
    const fs::path again = dir_.Path() / "again";
    UnpackInto(newGame_, again);
    const Tree back = TreeOf(again);
    std::vector<std::string> differ;
    for (const auto &[path, bytes] : back) {
        if (path == vorlen::kManifestName) continue;
        if (!edited.count(path) || edited.at(path) != bytes) differ.push_back(path);
    }
    EXPECT_EQ(differ, (std::vector<std::string>{"DataPC/Area_00/Menu_0_0.data", "DataPC/Area_00/Rock_0_1.data",
                                                "DataPC/Area_00/Rock_0_5.data", "DataPC/Sub/Area_01/Menu_1_4.data"}));
    for (const std::string &path : {dds, dds2, text, text2, blob})
        EXPECT_EQ(back.at(path), edited.at(path)) << path;
}

TEST_F(PackGame, OutputsThatCannotGoBackAreListedWithTheirReason) {
    const std::string obj = "DataPC/Area_00/Crate_0_2.data.d/Crate_Mesh.obj";
    const std::string mtl = "DataPC/Area_00/Crate_0_2.data.d/Crate_Mesh.mtl";
    const std::string raw = "DataPC/Area_00/Menu_0_0.data.d/Menu_Root.DA431C16";
    const std::string datafile = "DataPC/Area_00/Rock_0_1.data";
    const std::string itsTexture = "DataPC/Area_00/Rock_0_1.data.d/Tex_Rock.dds";
    for (const std::string &rel : {obj, mtl, raw, datafile, itsTexture}) {
        std::vector<uint8_t> bytes = testing_support::ReadFile(out_ / rel);
        bytes.back() = static_cast<uint8_t>(bytes.back() ^ 1);
        Edit(rel, bytes);
    }
    fs::remove(out_ / "DataPC/Sub/Area_01/Rock_1_1.data.d/Tex_Rock.dds");
    const vorlen::PackSummary s = PackInto(out_, newGame_);
    std::map<std::string, std::string> reasons;
    for (const vorlen::PackedChange &c : s.notPacked)
        reasons[c.path] = c.reason;
    EXPECT_EQ(reasons.size(), 6u) << testing::PrintToString(reasons);
    EXPECT_EQ(reasons[obj], "another output of the same resource changed as well");
    EXPECT_EQ(reasons[mtl], "another output of the same resource changed as well");
    EXPECT_NE(reasons[raw], "");
    EXPECT_EQ(reasons[datafile], "resources of it changed as well");
    EXPECT_EQ(reasons[itsTexture], "its datafile " + datafile + " changed as well");
    EXPECT_EQ(reasons["DataPC/Sub/Area_01/Rock_1_1.data.d/Tex_Rock.dds"], "it is gone");
    EXPECT_TRUE(TreeOf(newGame_).empty());
}

TEST_F(PackGame, ADryRunAndAnUnchangedTreeWriteNothing) {
    const vorlen::PackSummary unchanged = PackInto(out_, newGame_);
    EXPECT_EQ(unchanged.changed, 0);
    EXPECT_TRUE(unchanged.archives.empty());
    EXPECT_TRUE(TreeOf(newGame_).empty());

    const std::string text = "DataPC/Area_00/Menu_0_0.data.d/Menu_Strings.txt";
    Edit(text, fixtures::StringPackageText({{1, u"Neu"}, {2, u"Optionen"}, {3, u"Ende"}}));
    const Tree edited = TreeOf(out_);
    const vorlen::PackSummary dry = PackInto(out_, dir_.Path() / "dry", true);
    ASSERT_EQ(dry.archives.size(), 1u);
    EXPECT_EQ(dry.archives[0].archiveRel, "DataPC/Area_00.forge");
    EXPECT_EQ(dry.archives[0].entries, std::vector<std::string>{"entry 0 Menu_0_0.data (Menu_Strings.txt)"});
    EXPECT_FALSE(dry.archives[0].written);
    EXPECT_FALSE(fs::exists(dir_.Path() / "dry"));
    EXPECT_EQ(Differences(TreeOf(out_), edited), std::vector<std::string>());
}

} // namespace
