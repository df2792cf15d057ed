// The way back from an unpack, in-process with the real plug-in: edits of textures, string
// packages and whole datafiles packed into a new game folder and read back by unpacking it;
// what cannot go back; a dry run and an unchanged tree write nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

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

// A failed ASSERT returns from this helper only, so the calling test goes on. It also needs a
// function that returns void, which is why nothing is handed back here.
void UnpackInto(const fs::path &game, const fs::path &out) {
    vorlen::UnpackOptions options;
    options.paths = {game.string()};
    options.out = out.string();
    options.threads = 4;
    const vorlen::UnpackSummary s = vorlen::Unpack(Plugins(), options);
    ASSERT_TRUE(s.failures.empty()) << s.failures[0].item << ": " << s.failures[0].reason;
}

// Checks nothing itself: failures, refusals and exceptions are left to the caller, as several
// tests expect them.
vorlen::PackSummary PackInto(const fs::path &out, const fs::path &newGame, bool dryRun = false, int threads = 4,
                             const std::vector<vorlen::DLL_record> &plugins = Plugins()) {
    vorlen::PackOptions options;
    options.out = out.string();
    options.newGame = newGame.string();
    options.threads = threads;
    options.dryRun = dryRun;
    return vorlen::Pack(plugins, options);
}

// Each test starts from a freshly written game and a full unpack of it in out_, edits files there
// and packs into newGame_, which does not exist yet.
class PackGame : public ::testing::Test {
protected:
    void SetUp() override {
        game_fixture::WriteGame(game_, game_fixture::GamePlan{3, 8, 600, 4});
        before_ = TreeOf(game_);
        UnpackInto(game_, out_);
    }
    // Runs after each test, so whatever a pack does, including one that is refused or fails, the
    // game it was unpacked from must keep its bytes.
    void TearDown() override { EXPECT_EQ(Differences(TreeOf(game_), before_), std::vector<std::string>()); }

    // Changes the output alone. The manifest still holds the size and hash from the unpack, so the
    // file no longer agrees with its row.
    void Edit(const std::string &rel, const std::vector<uint8_t> &bytes) {
        testing_support::WriteFile(out_ / rel, bytes);
    }

    // dir_ must stay first, because the three paths are built from it.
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
    // A DDS file starts with a 4-byte magic and a 124-byte header, so the pixels begin at 128. XOR
    // with a nonzero value changes each byte it touches, and the file keeps its size.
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
    // This file is a datafile itself and not a resource out of one, so it goes back whole and
    // nothing has to be rebuilt around it.
    Edit(blob, forge_fixture::CompressibleBytes(5000, 99));
    const std::string obj = "DataPC/Area_02/Crate_2_2.data.d/Crate_Mesh.obj";
    std::vector<uint8_t> mesh = testing_support::ReadFile(out_ / obj);
    mesh.push_back('\n');
    Edit(obj, mesh);
    // Taken after the last edit and before the pack, as this is what the second unpack is compared
    // with.
    const Tree edited = TreeOf(out_);

    const vorlen::PackSummary s = PackInto(out_, newGame_);
    EXPECT_TRUE(s.failures.empty()) << s.failures[0];
    // Two textures, two texts, the blob and the OBJ make six: an edit that cannot go back still
    // counts as changed and shows up in notPacked as well.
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
    // The pack's own record is taken out of both trees, so that only the archives' bytes are
    // compared.
    one.erase(vorlen::kPackRecordName);
    many.erase(vorlen::kPackRecordName);
    EXPECT_EQ(Differences(one, many), std::vector<std::string>());

    // Read back: the edits are there, the other outputs are the bytes they were; only the
    // rebuilt datafiles differ, and the OBJ, which went nowhere.
    const fs::path again = dir_.Path() / "again";
    // newGame_ holds only the two rebuilt archives, so this unpack has no Area_02. The loop below
    // therefore walks the new tree; walking the edited one would report the outputs of Area_02 as
    // lost.
    UnpackInto(newGame_, again);
    const Tree back = TreeOf(again);
    std::vector<std::string> differ;
    for (const auto &[path, bytes] : back) {
        // The manifest names the sources, which are now in another folder, so it is bound to
        // differ.
        if (path == vorlen::kManifestName) continue;
        if (!edited.count(path) || edited.at(path) != bytes) differ.push_back(path);
    }
    // These are the datafiles whose resources were edited, and their bytes changed with the
    // rebuild. Blob_1_3.data is not among them, because it was replaced whole and comes back
    // exactly as edited.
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
    // Three kinds of conflict at once: two outputs made from the same resource, a raw resource,
    // and a datafile together with a texture out of it. In the last, neither side wins and both
    // are reported.
    for (const std::string &rel : {obj, mtl, raw, datafile, itsTexture}) {
        std::vector<uint8_t> bytes = testing_support::ReadFile(out_ / rel);
        bytes.back() = static_cast<uint8_t>(bytes.back() ^ 1);
        Edit(rel, bytes);
    }
    // A deleted output counts as a change too. It must be named and not silently passed over.
    fs::remove(out_ / "DataPC/Sub/Area_01/Rock_1_1.data.d/Tex_Rock.dds");
    const vorlen::PackSummary s = PackInto(out_, newGame_);
    std::map<std::string, std::string> reasons;
    for (const vorlen::PackedChange &c : s.notPacked)
        reasons[c.path] = c.reason;
    // Five edited files and the deleted one. This count has to come before the lookups below,
    // since reading a missing key with [] would add an empty entry.
    EXPECT_EQ(reasons.size(), 6u) << testing::PrintToString(reasons);
    EXPECT_EQ(reasons[obj], "another output of the same resource changed as well");
    EXPECT_EQ(reasons[mtl], "another output of the same resource changed as well");
    EXPECT_NE(reasons[raw], "");
    EXPECT_EQ(reasons[datafile], "resources of it changed as well");
    EXPECT_EQ(reasons[itsTexture], "its datafile " + datafile + " changed as well");
    EXPECT_EQ(reasons["DataPC/Sub/Area_01/Rock_1_1.data.d/Tex_Rock.dds"], "it is gone");
    // With no edit left that can go back there is no archive to write, and no record either.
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
    // The third argument asks for the dry run, which works out the same plan but must not even
    // create the target folder.
    const vorlen::PackSummary dry = PackInto(out_, dir_.Path() / "dry", true);
    ASSERT_EQ(dry.archives.size(), 1u);
    EXPECT_EQ(dry.archives[0].archiveRel, "DataPC/Area_00.forge");
    // The text gives the entry's index and name in the archive and, in parentheses, the edited
    // outputs that would go into it.
    EXPECT_EQ(dry.archives[0].entries, std::vector<std::string>{"entry 0 Menu_0_0.data (Menu_Strings.txt)"});
    EXPECT_FALSE(dry.archives[0].written);
    EXPECT_FALSE(fs::exists(dir_.Path() / "dry"));
    EXPECT_EQ(Differences(TreeOf(out_), edited), std::vector<std::string>());
}

// A manifest is the mod's to write: every row that would lead out of OUT or NEWGAME, by its
// text or through a link on the disk, is refused with its line before anything is read or
// written, and the files outside stay as they were.
TEST_F(PackGame, RowsLeadingOutAreRefusedAndNothingOutsideIsTouched) {
    const std::string dds = "DataPC/Area_00/Rock_0_1.data.d/Tex_Rock.dds";
    std::vector<uint8_t> pixels = testing_support::ReadFile(out_ / dds);
    // A real edit, past the 128 bytes of the head. Without one there would be nothing to pack, and
    // a case could pass for that reason alone.
    pixels[200] = static_cast<uint8_t>(pixels[200] ^ 0xFF);
    Edit(dds, pixels);
    const fs::path victim = dir_.Path() / "victim";
    fs::create_directories(victim);
    testing_support::WriteFile(victim / "overwrite_me.txt", {'k', 'e', 'e', 'p'});
    // These two hold a valid edited texture, so if a row did lead here the pack would find
    // something usable and go through, and the test would notice.
    testing_support::WriteFile(victim / "secret.txt", pixels);
    testing_support::WriteFile(victim / "Tex_Rock.dds", pixels);
    const std::string manifestPath = (out_ / vorlen::kManifestName).string();
    const vorlen::Manifest original = *vorlen::ReadManifest(manifestPath);
    // Gives the line of the first matching row, or 0 when none matches. Where a change touches
    // many rows, the first of them is the one the refusal is expected to name.
    auto lineOf = [&](auto &&matches) {
        for (const vorlen::ManifestRow &r : original.rows)
            if (matches(r)) return r.line;
        return 0;
    };
    const int ddsLine = lineOf([&](const vorlen::ManifestRow &r) { return r.path == dds; });
    const int archiveLine = lineOf([](const vorlen::ManifestRow &r) { return r.archiveRel == "DataPC/Area_00.forge"; });
    const std::string rockFolder = "DataPC/Area_00/Rock_0_1.data.d/";
    [[maybe_unused]] const int folderLine =
        lineOf([&](const vorlen::ManifestRow &r) { return r.path.rfind(rockFolder, 0) == 0; });
    [[maybe_unused]] const std::string source = original.rows[static_cast<size_t>(archiveLine - 3)].source;
    auto setPath = [&](const std::string &to) {
        // The new value is captured by copy because the returned function runs long after this
        // call's argument is gone; the rest is captured by reference and lives as long as the
        // test.
        return [&, to](vorlen::Manifest &m) {
            for (vorlen::ManifestRow &r : m.rows)
                if (r.path == dds) r.path = to;
        };
    };
    auto setArchive = [&](const std::string &to) {
        return [&, to](vorlen::Manifest &m) {
            // Changes the rows of the whole archive, so that they still agree with each other and
            // only the new value can be the cause of the refusal.
            for (vorlen::ManifestRow &r : m.rows)
                if (r.archiveRel == "DataPC/Area_00.forge") r.archiveRel = to;
        };
    };
    auto setSource = [&](const std::string &to) {
        return [&, to](vorlen::Manifest &m) {
            for (vorlen::ManifestRow &r : m.rows)
                if (r.archiveRel == "DataPC/Area_00.forge") r.source = to;
        };
    };
    [[maybe_unused]] auto none = [](vorlen::Manifest &) {};
    [[maybe_unused]] const fs::path rockDir = out_ / "DataPC/Area_00/Rock_0_1.data.d";
    struct Case {
        std::string name;
        std::function<void(vorlen::Manifest &)> edit;
        // make runs after the changed manifest is written and undo once the checks are done.
        // Either may be empty, for the cases that need only a changed manifest.
        std::function<void()> make, undo; // the disk around the manifest
        int line;
    };
    std::vector<Case> cases = {
        {"archive climbing out", setArchive("../../../../victim/overwrite_me.txt"), {}, {}, archiveLine},
        {"path climbing out", setPath("../../victim/secret.txt"), {}, {}, ddsLine},
        {"absolute path", setPath((victim / "secret.txt").string()), {}, {}, ddsLine},
        {"drive letter path", setPath("C:/victim/secret.txt"), {}, {}, ddsLine},
        {"drive letter archive", setArchive("C:victim.forge"), {}, {}, archiveLine},
        {"backslashes", setPath("DataPC\\..\\..\\victim\\secret.txt"), {}, {}, ddsLine},
        {"relative source", setSource("game/DataPC/Area_00.forge"), {}, {}, archiveLine},
    };
#ifndef _WIN32
    // Links, which the POSIX tests make; a device as the source.
    const std::vector<Case> links = {
        {"folder link in OUT", none,
         [&] {
             // The real folder is moved aside, not deleted, so undo can put it back. The folder
             // linked in its place has a Tex_Rock.dds too, so the output's path still leads to a
             // file.
             fs::rename(rockDir, dir_.Path() / "rock-away");
             fs::create_directory_symlink(victim, rockDir);
         },
         [&] {
             // Removes the link itself and not the folder it points to, and has to come first so
             // that the name is free for the rename.
             fs::remove(rockDir);
             fs::rename(dir_.Path() / "rock-away", rockDir);
         },
         folderLine},
        {"file link in OUT", none,
         [&] {
             fs::remove(out_ / dds);
             fs::create_symlink(victim / "secret.txt", out_ / dds);
         },
         [&] {
             fs::remove(out_ / dds);
             // Writes the edited pixels and not the unpacked ones, because the cases after this
             // one still need the edit.
             testing_support::WriteFile(out_ / dds, pixels);
         },
         ddsLine},
        {"folder link in NEWGAME", none,
         [&] {
             // newGame_ has to exist before a link can be made in it. The undo's remove_all
             // deletes the link without following it, so victim keeps its files.
             fs::create_directories(newGame_);
             fs::create_directory_symlink(victim, newGame_ / "DataPC");
         },
         [&] { fs::remove_all(newGame_); }, archiveLine},
        {"source through a link", setSource((victim / "link.forge").string()),
         [&] { fs::create_symlink(source, victim / "link.forge"); }, [&] { fs::remove(victim / "link.forge"); },
         archiveLine},
        {"source a device", setSource("/dev/zero"), {}, {}, archiveLine},
    };
    cases.insert(cases.end(), links.begin(), links.end());
#endif
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        vorlen::Manifest m = original;
        c.edit(m);
        vorlen::WriteManifest(manifestPath, m);
        if (c.make) c.make();
        // Taken after the manifest is written and make has run, so the case's own preparation does
        // not count as a difference.
        const Tree victimBefore = TreeOf(victim), outBefore = TreeOf(out_), newBefore = TreeOf(newGame_);
        try {
            PackInto(out_, newGame_);
            ADD_FAILURE() << "packed";
        } catch (const vorlen::HostFailure &e) {
            EXPECT_NE(std::string(e.what()).find("line " + std::to_string(c.line) + ":"), std::string::npos)
                << e.what();
        }
        EXPECT_EQ(Differences(TreeOf(victim), victimBefore), std::vector<std::string>());
        EXPECT_EQ(Differences(TreeOf(out_), outBefore), std::vector<std::string>());
        EXPECT_EQ(Differences(TreeOf(newGame_), newBefore), std::vector<std::string>());
        if (c.undo) c.undo();
    }
    // The cases left their last altered manifest behind, and the checks below need one that is
    // accepted.
    vorlen::WriteManifest(manifestPath, original);
    // NEWGAME inside OUT, or OUT inside NEWGAME, would let an archive take an output's place.
    EXPECT_THROW(PackInto(out_, out_ / "new"), vorlen::HostFailure);
    EXPECT_THROW(PackInto(out_, dir_.Path()), vorlen::HostFailure);
    // The same edit on the same tree now packs, which shows that the refusals came from the
    // altered rows and that each undo restored the disk.
    EXPECT_TRUE(PackInto(out_, newGame_).failures.empty());
    EXPECT_TRUE(fs::exists(newGame_ / "DataPC/Area_00.forge"));
}

// A datafile's refused edit neither drops its accepted ones nor hides them: each changed output is
// packed or named with its own reason; a mesh's TGA picture goes back into the texture it shows.
TEST_F(PackGame, EachChangedOutputIsPackedOrNamedWithItsOwnReason) {
    const std::string crate = "DataPC/Area_00/Crate_0_2.data.d/";
    const std::string wood = crate + "Tex_Crate_Wood.dds", normal = crate + "Tex_Crate_Normal.dds",
                      lid = crate + "Tex_Crate_Lid.tga", strings = "DataPC/Area_00/Menu_0_0.data.d/Menu_Strings.txt",
                      raw = "DataPC/Area_00/Menu_0_0.data.d/Menu_Root.DA431C16";
    std::vector<uint8_t> woodBytes = testing_support::ReadFile(out_ / wood);
    for (size_t i = 128; i < woodBytes.size(); i += 5)
        woodBytes[i] = static_cast<uint8_t>(woodBytes[i] ^ 0x33);
    Edit(wood, woodBytes);
    std::vector<uint8_t> normalBytes = testing_support::ReadFile(out_ / normal);
    // At 100 bytes the file is shorter than even the 128 bytes of a DDS head.
    normalBytes.resize(100); // no longer the texture's size
    Edit(normal, normalBytes);
    for (const std::string &rel : {lid, raw}) {
        std::vector<uint8_t> bytes = testing_support::ReadFile(out_ / rel);
        bytes.back() = static_cast<uint8_t>(bytes.back() ^ 1);
        Edit(rel, bytes);
    }
    Edit(strings, fixtures::StringPackageText({{1, u"Nouveau"}, {2, u"Options"}, {3, u"Fin"}}));

    const vorlen::PackSummary s = PackInto(out_, newGame_);
    EXPECT_TRUE(s.failures.empty()) << s.failures[0];
    ASSERT_EQ(s.archives.size(), 1u);
    // Tex_Crate_Normal.dds belongs to the same datafile but is missing from the list: the datafile
    // is rebuilt with the two edits that were accepted.
    EXPECT_EQ(s.archives[0].entries, (std::vector<std::string>{"entry 0 Menu_0_0.data (Menu_Strings.txt)",
                                                               "entry 2 Crate_0_2.data (Tex_Crate_Wood.dds, Tex_Crate_Lid.tga)"}));
    std::map<std::string, std::string> reasons;
    for (const vorlen::PackedChange &c : s.notPacked)
        reasons[c.path] = c.reason;
    EXPECT_EQ(s.changed, 5);
    // Three packed paths and two reasons add up to the five changes. With the next check, which
    // finds none of the packed ones among the reasons, no output is lost or counted twice.
    EXPECT_EQ(s.archives[0].paths.size() + reasons.size(), 5u);
    EXPECT_EQ(reasons.count(wood) + reasons.count(strings) + reasons.count(lid), 0u);
    EXPECT_EQ(reasons[normal].rfind("the plug-in refused it (", 0), 0u) << reasons[normal];
    EXPECT_NE(reasons[raw].find("its whole datafile, DataPC/Area_00/Menu_0_0.data"), std::string::npos) << reasons[raw];

    const fs::path again = dir_.Path() / "again";
    UnpackInto(newGame_, again);
    // The texture returns byte for byte, although another edit of its datafile was refused.
    EXPECT_EQ(testing_support::ReadFile(again / wood), woodBytes);
}

// A refused edit is named with the plug-in's own reason, told as data (outcomes) or, by a plug-in
// without them, in its log: the same words either way.
TEST_F(PackGame, ARefusedEditHasThePluginsReasonAsDataOrFromItsLog) {
    const std::string crate = "DataPC/Area_00/Crate_0_2.data.d/";
    const std::string normal = crate + "Tex_Crate_Normal.dds", wood = crate + "Tex_Crate_Wood.dds",
                      strings = "DataPC/Area_00/Menu_0_0.data.d/Menu_Strings.txt";
    std::vector<uint8_t> normalBytes = testing_support::ReadFile(out_ / normal);
    normalBytes.resize(100);
    Edit(normal, normalBytes);
    // 200 bytes are enough for a head, but they do not start with the DDS magic, so this is
    // refused for another reason than the texture cut to 100 bytes.
    Edit(wood, std::vector<uint8_t>(200, 'x'));
    Edit(strings, std::vector<uint8_t>{'1', '|', 'a'});

    // A copy, so that clearing the features does not reach the records the other tests use. With
    // features at 0 the host cannot count on outcomes and has to take the reason from the log.
    std::vector<vorlen::DLL_record> silent = Plugins();
    for (vorlen::DLL_record &p : silent)
        p.features = 0;
    auto reasons = [](const vorlen::PackSummary &s) {
        std::map<std::string, std::string> out;
        for (const vorlen::PackedChange &c : s.notPacked)
            out[c.path] = c.reason;
        return out;
    };
    // Both packs are dry runs on the same tree, so they differ in nothing but the plug-in records,
    // and the two maps can be compared whole.
    const std::map<std::string, std::string> told = reasons(PackInto(out_, dir_.Path() / "told", true));
    const std::map<std::string, std::string> read = reasons(PackInto(out_, dir_.Path() / "read", true, 4, silent));
    EXPECT_EQ(told, read);
    ASSERT_EQ(told.size(), 3u) << testing::PrintToString(told);
    EXPECT_EQ(told.at(wood), "the plug-in refused it (Not a DDS source file.)");
    for (const auto &[path, reason] : told)
        EXPECT_EQ(reason.rfind("the plug-in refused it (", 0), 0u) << path << ": " << reason;
}

#ifndef _WIN32
// A rebuild that fails for want of disk (here the file size limit) holds its whole archive back,
// and each edit of it is named; another archive goes on.
TEST_F(PackGame, AnArchiveGoesWithAllItsAcceptedEditsOrNotAtAll) {
    // A menu of 1 MB, whose rebuilt datafile is beyond the limit, while its archive is not.
    TempDir big;
    const fs::path game = big.Path() / "game", out = big.Path() / "out", newGame = big.Path() / "new";
    game_fixture::WriteGame(game, game_fixture::GamePlan{2, 4, 1 << 20, 2});
    // Unpacked before the limit is set, because the menu's outputs are themselves larger than it
    // allows.
    UnpackInto(game, out);
    const std::string strings = "DataPC/Area_00/Menu_0_0.data.d/Menu_Strings.txt",
                      blob = "DataPC/Area_00/Blob_0_3.data", other = "DataPC/Sub/Area_01/Blob_1_3.data";
    testing_support::WriteFile(out / strings, fixtures::StringPackageText({{1, u"A"}, {2, u"B"}, {3, u"C"}}));
    testing_support::WriteFile(out / blob, forge_fixture::CompressibleBytes(3000, 5));
    testing_support::WriteFile(out / other, forge_fixture::CompressibleBytes(3000, 6));
    // Makes sure of the setup: the archive is under 700 KiB and the limit is 800 KiB, while the
    // menu is 1024 KiB unpacked. So the write that fails is the rebuilt datafile and not the
    // archive.
    ASSERT_LT(fs::file_size(game / "DataPC/Area_00.forge"), 700u * 1024);
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    rlimit limit = before;
    // Only the soft limit is lowered; the hard one stays, so the process may raise it again
    // afterwards.
    limit.rlim_cur = 800 * 1024;
    // A write beyond the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write fail with an error the pack can report, so this must come before the limit is set.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limit);
    vorlen::PackSummary s;
    try {
        s = PackInto(out, newGame);
    } catch (...) {
        // The limit holds for the whole process, so it is put back before the exception leaves the
        // test, or later tests would fail on large files.
        setrlimit(RLIMIT_FSIZE, &before);
        throw;
    }
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_EQ(s.failures.size(), 1u);
    EXPECT_EQ(s.failures[0].rfind("DataPC/Area_00.forge: entry 0 Menu_0_0.data: ", 0), 0u) << s.failures[0];
    ASSERT_EQ(s.archives.size(), 1u);
    EXPECT_EQ(s.archives[0].archiveRel, "DataPC/Sub/Area_01.forge");
    // The blob's edit has nothing wrong with it, yet it is listed too: the archive is written with
    // both edits or not at all, and each gets its own reason.
    ASSERT_EQ(s.notPacked.size(), 2u);
    EXPECT_EQ(s.notPacked[0].path, blob);
    EXPECT_NE(s.notPacked[0].reason.find("held back with its archive"), std::string::npos) << s.notPacked[0].reason;
    EXPECT_EQ(s.notPacked[1].path, strings);
    EXPECT_NE(s.notPacked[1].reason.find("could not be rebuilt"), std::string::npos) << s.notPacked[1].reason;
    EXPECT_FALSE(fs::exists(newGame / "DataPC/Area_00.forge"));
}

#endif

// An archive an earlier pack wrote goes when its edits are reverted; one the user put there
// stays, and both are named; what killed packs left is removed.
TEST_F(PackGame, ArchivesNoEditGoesIntoAreRemovedWhenPackWroteThem) {
    const std::string text0 = "DataPC/Area_00/Menu_0_0.data.d/Menu_Strings.txt";
    const std::string text1 = "DataPC/Sub/Area_01/Menu_1_0.data.d/Menu_Strings.txt";
    // Writing these bytes back later makes the output match its manifest row again, which is how
    // the test reverts an edit.
    const std::vector<uint8_t> original0 = testing_support::ReadFile(out_ / text0);
    const std::vector<uint8_t> original1 = testing_support::ReadFile(out_ / text1);
    Edit(text0, fixtures::StringPackageText({{1, u"Eins"}, {2, u"Zwei"}, {3, u"Drei"}}));
    Edit(text1, fixtures::StringPackageText({{1, u"Un"}, {2, u"Deux"}, {3, u"Trois"}, {4, u"Quatre"}}));
    // This first pack writes both archives and the record that later lets a pack recognise them as
    // its own.
    ASSERT_EQ(PackInto(out_, newGame_).archives.size(), 2u);

    Edit(text1, original1);
    const fs::path area1 = newGame_ / "DataPC/Sub/Area_01.forge", area2 = newGame_ / "DataPC/Area_02.forge";
    // Put there by the test and not by a pack, so it is not in the record and must be reported as
    // stale instead of being deleted.
    testing_support::WriteFile(area2, {'m', 'i', 'n', 'e'});
    // A pack killed while it wrote: its work folder in OUT, the plug-in's temporary in NEWGAME.
    fs::create_directories(out_ / ".vorlen-work-999999999-0");
    // 999999999 stands for the process number of a writer that is gone; a leftover of a running
    // process would have to stay.
    testing_support::WriteFile(out_ / ".vorlen-work-999999999-0/0123456789abcdef-0", {1});
    testing_support::WriteFile(newGame_ / "DataPC/.Area_00.forge.999999999-1-2a-0.part", {1});
    const vorlen::PackSummary dry = PackInto(out_, newGame_, true);
    // In a dry run the list tells what would be removed, and the next check shows that the file is
    // still there.
    EXPECT_EQ(dry.removed, std::vector<std::string>{area1.string()});
    EXPECT_TRUE(fs::exists(area1));

    const vorlen::PackSummary s = PackInto(out_, newGame_);
    ASSERT_EQ(s.archives.size(), 1u);
    EXPECT_EQ(s.archives[0].archiveRel, "DataPC/Area_00.forge");
    EXPECT_EQ(s.removed, std::vector<std::string>{area1.string()});
    EXPECT_EQ(s.stale, std::vector<std::string>{area2.string()});
    // The work folder counts as one, with the file in it, and the plug-in's temporary as the
    // other.
    EXPECT_EQ(s.leftoversRemoved, 2);
    std::vector<std::string> left;
    for (const auto &[path, bytes] : TreeOf(newGame_))
        left.push_back(path);
    // The record stays as long as one of the pack's archives does, here Area_00.forge.
    EXPECT_EQ(left,
              (std::vector<std::string>{"DataPC/Area_00.forge", "DataPC/Area_02.forge", vorlen::kPackRecordName}));
    EXPECT_FALSE(fs::exists(out_ / ".vorlen-work-999999999-0"));

    // Nothing changed any more: the last of pack's archives goes, and its record with it.
    Edit(text0, original0);
    const vorlen::PackSummary none = PackInto(out_, newGame_);
    // No change is left to pack, but the pack still has to clean up: an unchanged tree must not
    // end it before the removal.
    EXPECT_EQ(none.changed, 0);
    EXPECT_EQ(none.removed, std::vector<std::string>{(newGame_ / "DataPC/Area_00.forge").string()});
    left.clear();
    for (const auto &[path, bytes] : TreeOf(newGame_))
        left.push_back(path);
    // Only the user's archive is left. The record went with the last archive it named.
    EXPECT_EQ(left, std::vector<std::string>{"DataPC/Area_02.forge"});
}

} // namespace
