// Outcomes as data from the real plug-in's handles, through PluginArchive and PluginDatafile:
// every output written is reported with the size and checksum of the file on disk, and every
// refusal with its code.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "datafile_builder.h"
#include "dll_handler.h"
#include "forge_builder.h"
#include "mesh_builder.h"
#include "plugin_archive.h"
#include "plugin_datafile.h"
#include "real_plugin.h"
#include "test_files.h"
#include "texture_builder.h"
#include "xxh64.h"

namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;
using testing_support::TempDir;
using testing_support::WriteFile;
using vorlen::PluginArchive;
using vorlen::PluginDatafile;
using vorlen::PluginOutcome;

// The record comes back as const and is shared by the tests, so a test that needs other features
// copies it first, as the reasons test does with its `silent` record.
const vorlen::DLL_record &Plugin() { return testing_support::RealPlugin(); }

// Doubles as a record type and as the extension of the file written for it: "Twin" of this type
// goes to "Twin.12345678". The expected paths in the refusal table spell these digits out, so they
// change together with this value.
constexpr uint32_t kRaw = 0x12345678;

// The defaulted comparison takes in both fields, which lets whole maps of files be compared in one
// EXPECT_EQ.
struct Sum {
    uint64_t size = 0, xxh64 = 0;
    bool operator==(const Sum &) const = default;
};

// Every plain file under `folder` by its path relative to it, with its size and checksum.
std::map<std::string, Sum> FilesUnder(const fs::path &folder) {
    std::map<std::string, Sum> files;
    for (const auto &e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        Sum s;
        // An EXPECT, since ASSERT cannot be used in a function that returns a value. A file that
        // can't be hashed fails the test but still gets its entry in the map.
        EXPECT_TRUE(vorlen::HashFile(e.path().string(), s.size, s.xxh64)) << e.path();
        // The generic form has forward slashes on every platform, so a key such as "sub/name"
        // matches the prefix the first test puts on by hand.
        files[e.path().lexically_relative(folder).generic_string()] = s;
    }
    return files;
}

// The outputs reported over many calls; a later report of a path replaces the earlier.
void Collect(const std::vector<PluginOutcome> &outcomes, std::map<std::string, Sum> &written) {
    // Refusals are passed over. Replacing the earlier report matters for an output that grows:
    // only its last size and checksum agree with the file left on disk.
    for (const PluginOutcome &o : outcomes)
        if (o.Written()) written[o.path] = Sum{o.size, o.xxh64};
}

// A mesh whose specular texture would take more than the export's TGA budget.
std::vector<fixtures::DataRecord> MeshOverBudget() {
    // One triangle with one submesh, whose slot 0 leads through the ids: material 0x20, texture
    // set 0x30, references 0x40 and 0x42, textures 0x50 and 0x52. Breaking any link on the way to
    // 0x52 would leave the huge texture unreached and the budget untested.
    fixtures::MeshPlan plan;
    plan.vertexData = fixtures::Vertices40({{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}});
    plan.indices = {0, 1, 2};
    plan.submeshes = {{.vertexcount = 3, .firstindex = 0, .trianglecount = 1, .refslot = 0}};
    plan.refs = {0x20};
    fixtures::TextureSpec huge;
    // 65535 x 65535 is 4,294,836,225 pixels, about 17 GB at four bytes a pixel. Only the
    // dimensions are set here, so the fixture itself stays small.
    huge.width = 65535;
    huge.height = 65535;
    // The mesh comes first because the budget case extracts index 0.
    return {fixtures::MeshRecord("Box", 0x10, plan),
            fixtures::MaterialRecord("Mat", 0x20, 0x30),
            fixtures::TextureSetRecord("Set", 0x30, 0x40, 0, 0x42),
            fixtures::ReferenceRecord("DiffRef", 0x40, 0x50),
            fixtures::ReferenceRecord("SpecRef", 0x42, 0x52),
            fixtures::TextureRecord("Diff", 0x50),
            fixtures::TextureRecord("Spec", huge, 0x52)};
}

TEST(PluginOutcomes, EveryOutputWrittenIsReportedWithTheSizeAndChecksumOfItsFile) {
    TempDir dir;
    ASSERT_TRUE(PluginDatafile::OutcomesOffered(Plugin()));
    ASSERT_TRUE(PluginArchive::OutcomesOffered(Plugin()));
    const fs::path out = dir.Path() / "out";
    // Datafile outputs go to "sub" and archive entries to "out" itself, so the two halves of the
    // test can share one map of paths without their names meeting.
    fs::create_directories(out / "sub");

    // A mesh with its linked textures, and a texture set dump that grows over the run.
    WriteFile(dir / "crate.data", fixtures::CrateDatafile());
    std::map<std::string, Sum> written;
    std::vector<PluginOutcome> linked;
    int running = 0;
    {
        // The block ends this handle's life before the archive half begins and before the folder
        // is hashed.
        PluginDatafile d(Plugin(), dir / "crate.data");
        // Reporting is off on a fresh handle and starts only with ReportOutcomes, so that call has
        // to come before the first Extract whose outcomes are wanted.
        EXPECT_FALSE(d.Reporting());
        ASSERT_TRUE(d.ReportOutcomes());
        ASSERT_TRUE(d.Reporting());
        for (int32_t i = 0; i < d.Count(); ++i) {
            // The result is not looked at here; the Written check on each outcome below stands in
            // for it.
            d.Extract(i, (out / "sub").string(), VorlenWritePng);
            for (const PluginOutcome &o : d.Outcomes()) {
                // Outcomes holds the last call's reports only, so each one must carry the index
                // just extracted. That goes for linked textures too: they are reported under the
                // mesh that pulled them in, with the mesh's name, type and size.
                EXPECT_EQ(o.index, i);
                EXPECT_EQ(o.itemName, d.ItemAt(i).name);
                EXPECT_EQ(o.itemType, d.ItemAt(i).type);
                EXPECT_EQ(o.itemSize, d.ItemAt(i).size);
                if (o.kind == VorlenOutputLinked) linked.push_back(o);
                if (o.kind == VorlenOutputRunning) ++running;
                EXPECT_TRUE(o.Written()) << o.path << ": " << o.text;
            }
            // Reported paths are relative to the folder given to Extract, here "out/sub", while
            // FilesUnder works from "out". The prefix goes on a copy to bring both to the same
            // base.
            std::vector<PluginOutcome> under = d.Outcomes();
            for (PluginOutcome &o : under)
                o.path = "sub/" + o.path;
            Collect(under, written);
        }
    }
    EXPECT_FALSE(linked.empty()) << "the mesh's textures";
    EXPECT_GE(running, 2) << "the texture set dump, once for each set";

    // An archive's entries, one of them damaged, and a rebuild, whose head is written last.
    forge_fixture::ArchivePlan plan;
    for (int i = 0; i < 3; ++i) {
        forge_fixture::EntryPlan e;
        e.name = "e" + std::to_string(i) + ".data";
        e.data.content = forge_fixture::CompressibleBytes(5000 + 100 * static_cast<size_t>(i), i);
        // One altered letter in the mark damages entry 1 alone. The archive must still open, and
        // entries 0 and 2 must still extract around it.
        if (i == 1) e.mark = "FILEDATX";
        plan.entries.push_back(std::move(e));
    }
    WriteFile(dir / "game.forge", forge_fixture::BuildForge(plan).bytes);
    WriteFile(dir / "new.data", Bytes(3000, 7));
    PluginArchive a(Plugin(), dir / "game.forge");
    ASSERT_TRUE(a.ReportOutcomes());
    for (int32_t i = 0; i < a.Count(); ++i) {
        // Exactly one outcome is expected whether the entry is written or refused, and a refused
        // one has kind 0 instead of an output kind.
        EXPECT_EQ(a.Extract(i, out.string()), i != 1);
        ASSERT_EQ(a.Outcomes().size(), 1u);
        const PluginOutcome &o = a.Outcomes()[0];
        EXPECT_EQ(o.Written(), i != 1);
        EXPECT_EQ(o.kind, i != 1 ? VorlenOutputItem : 0);
        EXPECT_EQ(o.itemName, a.ItemAt(i).name);
        EXPECT_EQ(o.itemSize, a.ItemAt(i).size);
        if (o.Written()) EXPECT_EQ(o.path, a.ItemAt(i).name);
        Collect(a.Outcomes(), written);
    }
    // Compares in both directions: a file nobody reported fails as surely as a report without its
    // file. It also shows that the damaged entry left nothing behind.
    EXPECT_EQ(written, FilesUnder(out));
    // Keeps the comparison above from passing on two nearly empty maps. The archive gives two
    // files, entries 0 and 2, so at least eight must come from the datafile.
    EXPECT_GE(written.size(), 10u);

    const std::string rebuilt = (dir.Path() / "rebuilt.forge").string();
    // Only entry 0 is replaced. The damaged entry 1 is still in the archive and must not stop the
    // rebuild.
    ASSERT_TRUE(a.Rebuild({{0, dir / "new.data"}}, rebuilt));
    ASSERT_EQ(a.Outcomes().size(), 1u);
    const PluginOutcome &r = a.Outcomes()[0];
    EXPECT_EQ(r.kind, VorlenOutputRebuilt);
    // Unlike an extracted item's path, this is the full path as it was passed in, and the index is
    // -1 because the output belongs to no single item.
    EXPECT_EQ(r.path, rebuilt);
    EXPECT_EQ(r.index, -1);
    Sum onDisk;
    // With the head written last, a checksum run over the bytes in writing order would not match
    // the file, so the report is held against a fresh hash from disk.
    ASSERT_TRUE(vorlen::HashFile(rebuilt, onDisk.size, onDisk.xxh64));
    EXPECT_EQ((Sum{r.size, r.xxh64}), onDisk);
}

TEST(PluginOutcomes, EachRefusalHasItsCode) {
    struct Case {
        const char *what;
        int32_t code;
        std::string path; // the output refused, relative; "" for none
        // Makes the files in `dir` and runs the call; its outcomes.
        std::function<std::vector<PluginOutcome>(const fs::path &dir)> run;
    };
    // Writes the records to d.data and hands back an open handle with reporting already on; that
    // setting has to survive the return by value.
    auto datafile = [](const fs::path &dir, std::vector<fixtures::DataRecord> items) {
        WriteFile(dir / "d.data", fixtures::DatafileBytes(fixtures::HeadRecord(), std::move(items)));
        PluginDatafile d(Plugin(), (dir / "d.data").string());
        EXPECT_TRUE(d.ReportOutcomes());
        return d;
    };
    // Takes the handle by reference so that state from earlier calls, such as names already
    // written in the run, still counts. The outcomes are returned as a copy, which they must be,
    // since the callers' handles end with the case.
    auto last = [](PluginDatafile &d, int32_t index, const fs::path &folder, uint32_t flags = 0) {
        try {
            d.Extract(index, folder.string(), flags);
        } catch (const vorlen::HostFailure &) {
            // The outcomes tell.
        }
        return d.Outcomes();
    };
    const Case cases[] = {
        {"an earlier item of the run wrote that name", VorlenRefusedCollision, "Twin.12345678",
         [&](const fs::path &dir) {
             // Two records of the same name and type map to one file name, and their payloads
             // differ, 4 bytes against 9. No BeginRun comes between the two extractions, so both
             // belong to the same run.
             PluginDatafile d = datafile(
                 dir, {fixtures::Record(kRaw, "Twin", 1, Bytes(4, 1)), fixtures::Record(kRaw, "Twin", 2, Bytes(9, 2))});
             EXPECT_TRUE(d.Extract(0, dir.string()));
             return last(d, 1, dir);
         }},
        {"the file there is kept", VorlenRefusedKept, "Odd.12345678",
         [&](const fs::path &dir) {
             PluginDatafile d = datafile(dir, {fixtures::Record(kRaw, "Odd", 1, Bytes(4, 1))});
             // The file is there before the run starts, which sets this case apart from the
             // collision above. The callback given to BeginRun answers false, and the existing
             // file is kept.
             WriteFile(dir / "Odd.12345678", Bytes(2, 9));
             d.BeginRun([](const std::string &) { return false; });
             return last(d, 0, dir);
         }},
        {"the output would replace the archive read", VorlenRefusedSource, "a.forge",
         [&](const fs::path &dir) {
             forge_fixture::ArchivePlan plan;
             forge_fixture::EntryPlan e;
             // The entry bears the archive's own file name and is extracted into the archive's own
             // folder, so its output path is the very file being read.
             e.name = "a.forge";
             e.data.content = Bytes(100, 3);
             plan.entries.push_back(e);
             WriteFile(dir / "a.forge", forge_fixture::BuildForge(plan).bytes);
             PluginArchive a(Plugin(), (dir / "a.forge").string());
             EXPECT_TRUE(a.ReportOutcomes());
             EXPECT_FALSE(a.Extract(0, dir.string()));
             return a.Outcomes();
         }},
        {"a folder has the output's name", VorlenRefusedNotWritable, "Odd.12345678",
         [&](const fs::path &dir) {
             PluginDatafile d = datafile(dir, {fixtures::Record(kRaw, "Odd", 1, Bytes(4, 1))});
             fs::create_directory(dir / "Odd.12345678");
             return last(d, 0, dir);
         }},
        {"a DXT5 file for a DXT1 texture", VorlenRefusedPixelFormat, "",
         [&](const fs::path &dir) {
             fixtures::TextureSpec dxt1;
             // Eight bytes are one 4x4 block of DXT1; a DXT5 block takes sixteen, as in the
             // replacement below.
             dxt1.pixels = Bytes(8, 1);
             PluginDatafile d = datafile(dir, {fixtures::TextureRecord("Tex", dxt1, 1)});
             WriteFile(dir / "new.dds", fixtures::DdsFileBytes({.fourCc = "DXT5", .pixels = Bytes(16, 1)}));
             // This refusal comes back as false, while the missing replacement file in the last
             // case throws. Both leave their outcome on the handle.
             EXPECT_FALSE(d.Rebuild({{0, (dir / "new.dds").string()}}, (dir / "out.data").string()));
             return d.Outcomes();
         }},
        {"a damaged FILEDATA mark", VorlenRefusedDamaged, "",
         [&](const fs::path &dir) {
             forge_fixture::ArchivePlan plan;
             forge_fixture::EntryPlan e;
             e.name = "e.data";
             e.data.content = Bytes(100, 3);
             // The damage shows before an output is begun, so the refusal names no path. Compare
             // the cut-off blocks in the next test, where the refusal does name "e.data".
             e.mark = "FILEDATX";
             plan.entries.push_back(e);
             WriteFile(dir / "a.forge", forge_fixture::BuildForge(plan).bytes);
             PluginArchive a(Plugin(), (dir / "a.forge").string());
             EXPECT_TRUE(a.ReportOutcomes());
             EXPECT_FALSE(a.Extract(0, dir.string()));
             return a.Outcomes();
         }},
        {"a texture over the export's budget", VorlenRefusedBudget, "",
         [&](const fs::path &dir) {
             PluginDatafile d = datafile(dir, MeshOverBudget());
             // The same call may also report outputs it did write; the loop below picks out only
             // the refusal.
             return last(d, 0, dir);
         }},
        {"a texture set info, written to no file", VorlenRefusedUnsupported, "",
         [&](const fs::path &dir) {
             PluginDatafile d = datafile(dir, {fixtures::Record(0xAD38BC6A, "Info", 1, Bytes(4, 1))});
             return last(d, 0, dir);
         }},
        {"a replacement file that is not there", VorlenRefusedOther, "",
         [&](const fs::path &dir) {
             PluginDatafile d = datafile(
                 dir, {fixtures::Record(0x6E3C9C6F, "Words", 1, fixtures::StringPackagePayload({{1, u"one"}}))});
             // The outcomes must stay readable after the throw, which is why they are fetched from
             // the same handle afterwards.
             EXPECT_THROW(d.Rebuild({{0, (dir / "missing.txt").string()}}, (dir / "out.data").string()),
                          vorlen::HostFailure);
             return d.Outcomes();
         }},
    };
    for (const Case &c : cases) {
        // A fresh folder for each case, since the cases reuse names such as d.data, a.forge and
        // Odd.12345678, and a leftover file could turn one refusal into another.
        TempDir dir;
        const std::vector<PluginOutcome> outcomes = c.run(dir.Path());
        std::vector<const PluginOutcome *> refused;
        for (const PluginOutcome &o : outcomes)
            if (!o.Written()) refused.push_back(&o);
        // An ASSERT because refused[0] is read right after it. A wrong count ends the whole test,
        // leaving the later cases not run.
        ASSERT_EQ(refused.size(), 1u) << c.what;
        EXPECT_EQ(refused[0]->refusal, c.code) << c.what << ": " << refused[0]->text;
        EXPECT_EQ(refused[0]->path, c.path) << c.what;
        EXPECT_FALSE(refused[0]->text.empty()) << c.what;
        // Searching backwards from position 0 can match only at the start, so this checks that the
        // text comes without the "! " that marks it in the log.
        EXPECT_EQ(refused[0]->text.rfind("! ", 0), std::string::npos) << c.what;
    }
}

// An archive of one entry `name` whose data blocks are cut off ten bytes in.
Bytes CutInsideTheBlocks(const std::string &name) {
    forge_fixture::ArchivePlan plan;
    forge_fixture::EntryPlan e;
    e.name = name;
    e.data.content = forge_fixture::NoiseBytes(40000, 3);
    plan.entries.push_back(e);
    const forge_fixture::Forge forge = forge_fixture::BuildForge(plan);
    // Everything ahead of the blocks stays whole, so the archive opens and lists its entry, and
    // the cut is met only when the data is read. With blocks at offset 1000, say, the result would
    // be 1010 bytes long.
    return Bytes(forge.bytes.begin(), forge.bytes.begin() + static_cast<long>(forge.entries[0].dataBlocksAt) + 10);
}

// An output begun and given up tells why as data: its refusal names it and carries the cause, which
// is also its one "! " line and the handle's reason.
TEST(PluginOutcomes, AnOutputGivenUpCarriesItsCause) {
    TempDir dir;
    WriteFile(dir.Path() / "a.forge", CutInsideTheBlocks("e.data"));
    // Declared before the handle whose log callback writes to it, so it outlives that handle.
    std::vector<std::string> lines;
    PluginArchive a(Plugin(), (dir.Path() / "a.forge").string(), [&](const std::string &l) { lines.push_back(l); });
    ASSERT_TRUE(a.ReportOutcomes());
    // Drops whatever the opening logged, so the exact comparison below sees the lines of Extract
    // alone.
    lines.clear();
    EXPECT_FALSE(a.Extract(0, dir.Path().string()));
    ASSERT_EQ(a.Outcomes().size(), 1u);
    const PluginOutcome &o = a.Outcomes()[0];
    EXPECT_EQ(o.refusal, VorlenRefusedDamaged);
    EXPECT_EQ(o.path, "e.data");
    EXPECT_EQ(o.text, "Block data runs past the end of the archive.");
    EXPECT_EQ(lines, (std::vector<std::string>{"Extracting e.data", "! " + o.text}));
    EXPECT_EQ(a.Reason(), o.text);
    // The output had been begun, as its path in the refusal shows, so giving up must also take
    // away the partial file.
    EXPECT_FALSE(fs::exists(dir.Path() / "e.data"));
}

// With VorlenFeatureReasons an open that gives up tells why through the handle's error text; a
// plug-in without the feature leaves only its log to tell.
TEST(PluginReasons, AnOpenThatGivesUpTellsWhyUnlessThePluginHasNoReasons) {
    TempDir dir;
    const Bytes whole = forge_fixture::BuildForge(forge_fixture::ArchivePlan{}).bytes;
    WriteFile(dir.Path() / "cut.forge", Bytes(whole.begin(), whole.begin() + 40));
    WriteFile(dir.Path() / "blocks.forge", CutInsideTheBlocks("e.data"));
    const Bytes datafile = fixtures::DatafileBytes(fixtures::HeadRecord(), {});
    WriteFile(dir.Path() / "cut.data", Bytes(datafile.begin(), datafile.begin() + 20));
    // Has the extension but not the content of an archive. Here no reason is expected even with
    // the feature on, and so no "! " line is looked for.
    WriteFile(dir.Path() / "note.forge", Bytes(64, 'x'));

    // A copy, so that clearing every feature bit does not reach the record the other tests share.
    vorlen::DLL_record silent = Plugin();
    silent.features = 0;
    ASSERT_TRUE(PluginArchive::ReasonsOffered(Plugin()));
    ASSERT_FALSE(PluginArchive::ReasonsOffered(silent));
    struct Case {
        const char *what;
        std::string reason; // "" when no "! " line tells
        std::function<std::string(const vorlen::DLL_record &, std::vector<std::string> &)> open;
    };
    // The returned callback refers to the caller's vector, not to a copy. The vector must
    // therefore outlive the handle, which it does: each handle ends inside its case's function and
    // the vectors live in the loop below.
    auto sink = [](std::vector<std::string> &lines) { return [&lines](const std::string &l) { lines.push_back(l); }; };
    const Case cases[] = {
        {"an archive cut inside its head", "Damaged archive: its directory lies past the end of the file.",
         [&](const vorlen::DLL_record &p, std::vector<std::string> &lines) {
             PluginArchive a(p, (dir.Path() / "cut.forge").string(), sink(lines));
             // A failed open does not throw here. The handle exists but is not opened, and it can
             // still be asked for its reason.
             EXPECT_FALSE(a.Opened());
             return a.Reason();
         }},
        {"no archive at all", "",
         [&](const vorlen::DLL_record &p, std::vector<std::string> &lines) {
             PluginArchive a(p, (dir.Path() / "note.forge").string(), sink(lines));
             EXPECT_FALSE(a.Opened());
             return a.Reason();
         }},
        {"a datafile cut inside its head record", "The head record runs past the end of the file.",
         [&](const vorlen::DLL_record &p, std::vector<std::string> &lines) {
             PluginDatafile d(p, (dir.Path() / "cut.data").string(), sink(lines));
             EXPECT_FALSE(d.Opened());
             return d.Reason();
         }},
        {"an entry's datafile whose blocks are cut off", "Block data runs past the end of the archive.",
         [&](const vorlen::DLL_record &p, std::vector<std::string> &lines) {
             // The extra 0 picks entry 0 of the archive and opens its content as a datafile, where
             // the form without an index opens a plain datafile.
             PluginDatafile d(p, (dir.Path() / "blocks.forge").string(), 0, sink(lines));
             EXPECT_FALSE(d.Opened());
             return d.Reason();
         }},
        {"the archive of an entry's datafile cut inside its head",
         "Damaged archive: its directory lies past the end of the file.",
         [&](const vorlen::DLL_record &p, std::vector<std::string> &lines) {
             PluginDatafile d(p, (dir.Path() / "cut.forge").string(), 0, sink(lines));
             EXPECT_FALSE(d.Opened());
             return d.Reason();
         }},
    };
    for (const Case &c : cases) {
        std::vector<std::string> told, logged;
        // Each case runs twice over the same files, once with the real record and once with the
        // silent one. Only the reason may differ between them; the log lines must be identical.
        EXPECT_EQ(c.open(Plugin(), told), c.reason) << c.what;
        EXPECT_EQ(c.open(silent, logged), "") << c.what;
        // The same lines either way, the reason among them as its "! " line.
        EXPECT_EQ(told, logged) << c.what;
        // The reason is expected as the last line logged, since giving up ends the open.
        if (!c.reason.empty()) EXPECT_EQ(told.back(), "! " + c.reason) << c.what;
    }
}

} // namespace
