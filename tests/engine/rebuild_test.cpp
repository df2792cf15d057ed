// Rebuilding an archive or a datafile with a list of replacements: one replacement writes what
// the single Replace's steps write, with the same lines; many in one pass write what the single
// Replace gives applied one after the other; any refusal writes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/compress_blocks.h"
#include "archive/forge_ops.h"
#include "texture/texture.h"
#include "datafile/datafile_ops.h"
#include "datafile/datafile_rebuild.h"
#include "engine/byte_source.h"
#include "engine/diagnostics.h"
#include "engine_scene.h"
#include "io/output_run.h"
#include "test_files.h"
#include "texture_builder.h"

namespace {

using engine_scene::Bytes;
using forge_fixture::Packing;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using Lines = std::vector<std::string>;

// Five named entries; entry 0 has a page of room to spare, entry 1 three to grow into.
Bytes RebuildArchiveBytes() {
    forge_fixture::ArchivePlan plan;
    const size_t sizes[] = {3000, 900, 5000, 100, 2000};
    // Entries 1 and 3 are stored and entries 0, 2 and 4 are packed with LZO1X, so the archive
    // tests meet both forms. Sizes and the second argument differ from entry to entry, so that an
    // entry written in another's place shows up in the comparisons.
    for (uint32_t i = 0; i < 5; ++i)
        plan.entries.push_back(engine_scene::Entry("e" + std::to_string(i) + ".data",
                                                   engine_scene::Datafile(sizes[i], 10 + i),
                                                   i % 2 ? Packing::Stored : Packing::Lzo1x));
    plan.entries[0].slackPages = 1;
    plan.entries[1].slackPages = 3;
    // Entries 2 and 3 get header values of their own, so the comparisons of whole archives cover
    // more than the datafiles' bytes.
    plan.entries[2].unixtime = 1200000000;
    plan.entries[3].quadword = 0x1122334455667788;
    return forge_fixture::BuildForge(plan).bytes;
}

// Loads the index afresh from whatever archive it is given. A failed load is recorded with
// EXPECT_TRUE, since ASSERT_TRUE cannot be used in a function that returns a value; the caller
// then goes on with whatever the index holds.
irvane::ForgeIndex IndexOf(const irvane::ByteSource &archive) {
    irvane::ForgeIndex index;
    irvane::SilentDiagnostics quiet;
    EXPECT_TRUE(irvane::LoadForgeIndex(archive, "game.forge", index, quiet, {}, false));
    return index;
}

// Each entry's datafile, decoded from `archive`.
std::vector<Bytes> ExtractAll(const Bytes &archive) {
    const irvane::MemorySource source(archive);
    const irvane::ForgeIndex index = IndexOf(source);
    std::vector<Bytes> out;
    irvane::SilentDiagnostics quiet;
    for (int32_t i = 0; i < int32_t(index.entries.size()); ++i) {
        // New outputs for each entry, so that the writer holds the bytes of this one alone when
        // they are kept below.
        irvane::MemoryOutputs outputs;
        EXPECT_TRUE(irvane::ExtractEntry(index, source, i, false, outputs, quiet)) << i;
        out.push_back(outputs.writer.Bytes());
    }
    return out;
}

struct NewEntry {
    int32_t entry;
    Bytes file;
};

// The expected archive is made by hand: BuildContainer packs the new file, then
// WriteReplacedArchive writes the archive around it. RebuildArchive must give the same bytes and
// the same log from a list of one. Every case starts from the same archive and index, so no case
// builds on the one before.
TEST(ArchiveRebuildList, OneReplacementWritesWhatTheReplaceStepsWrite) {
    const Bytes archive = RebuildArchiveBytes();
    const irvane::MemorySource source(archive);
    const irvane::ForgeIndex index = IndexOf(source);
    const NewEntry cases[] = {
        {0, engine_scene::Datafile(200, 1)},   // fits in its place; the first entry's flags
        {1, engine_scene::Datafile(6000, 2)},  // grows into its room: later entries stay
        {2, engine_scene::Datafile(20000, 3)}, // outgrows its place: later entries move
        {3, Bytes{}},                          // no records, one empty block
        {4, engine_scene::Datafile(70000, 4)}, // the last entry, in three blocks
    };
    for (const NewEntry &c : cases) {
        SCOPED_TRACE(c.entry);
        const irvane::MemorySource newFile(c.file);
        irvane::CollectingDiagnostics stepsLog, listLog;
        irvane::MemoryOutputs steps, list;
        // The step functions are called directly here, so the test itself logs this line and
        // "Rebuilding archive..." at the points where RebuildArchive's log is expected to have
        // them. The logs are compared as whole lists, so moving either line breaks the test.
        stepsLog.Line("Replacing " + index.records[size_t(c.entry)].name);
        irvane::SpanReader file(c.file);
        const auto container = irvane::BuildContainer(index, file, size_t(c.entry), stepsLog);
        ASSERT_TRUE(container);
        stepsLog.Line("Rebuilding archive...");
        irvane::SpanReader in(archive);
        ASSERT_TRUE(irvane::WriteReplacedArchive(index, in, size_t(c.entry), *container, steps, stepsLog));

        ASSERT_TRUE(irvane::RebuildArchive(index, source, {{c.entry, &newFile}}, "out.forge", list, listLog));
        EXPECT_EQ(list.name, "out.forge");
        EXPECT_EQ(list.writer.Bytes(), steps.writer.Bytes());
        EXPECT_EQ(listLog.lines, stepsLog.lines);
    }
}

// Given out of order, entries that fit, outgrow their place one after another and end the
// archive: the same as replacing them one at a time, reloading between.
TEST(ArchiveRebuildList, ManyReplacementsInOnePassAreTheSingleReplacesInTurn) {
    // Not const: the loop at the end overwrites it with the result of each single replacement. The
    // one-pass rebuild must therefore run first, while this is still the original archive.
    Bytes archive = RebuildArchiveBytes();
    std::vector<NewEntry> changes = {{3, engine_scene::Datafile(9000, 5)},
                                     {0, engine_scene::Datafile(100, 6)},
                                     {4, engine_scene::Datafile(40000, 7)},
                                     {2, engine_scene::Datafile(12000, 8)}};
    // The list holds plain pointers to these sources, so they must live until RebuildArchive
    // returns. Each is allocated on its own because the vector may move its elements as it grows,
    // which would leave earlier pointers dangling.
    std::vector<std::unique_ptr<irvane::MemorySource>> files;
    std::vector<irvane::EntryReplacement> list;
    for (const NewEntry &c : changes) {
        files.push_back(std::make_unique<irvane::MemorySource>(c.file));
        list.push_back({c.entry, files.back().get()});
    }
    const irvane::MemorySource source(archive);
    irvane::MemoryOutputs rebuilt;
    irvane::CollectingDiagnostics log;
    ASSERT_TRUE(irvane::RebuildArchive(IndexOf(source), source, list, "out.forge", rebuilt, log));

    // Starts as the original datafiles and takes each new file as the loop applies it. Entry 1 is
    // not replaced, so it must still decode to its original content after its neighbours have
    // changed and moved.
    std::vector<Bytes> expected = ExtractAll(archive);
    // The list was given as 3, 0, 4, 2; the single replacements run as 0, 2, 3, 4. Equal bytes at
    // the end show that the order of the list does not change the archive. The sort comes after
    // the rebuild so that it cannot touch the order given there.
    std::sort(changes.begin(), changes.end(), [](const NewEntry &x, const NewEntry &y) { return x.entry < y.entry; });
    for (const NewEntry &c : changes) {
        const irvane::MemorySource step(archive);
        const irvane::MemorySource newFile(c.file);
        irvane::MemoryOutputs once;
        irvane::SilentDiagnostics quiet;
        // The index is loaded again at each step: a replacement that outgrows its place moves
        // later entries, and an index of the earlier archive would no longer match these bytes.
        ASSERT_TRUE(irvane::ReplaceEntry(IndexOf(step), step, c.entry, newFile, once, quiet));
        archive = once.writer.Bytes();
        expected[size_t(c.entry)] = c.file;
    }
    EXPECT_EQ(rebuilt.writer.Bytes(), archive);
    EXPECT_EQ(ExtractAll(rebuilt.writer.Bytes()), expected);
    // Four replacements give two of these lines and one of the next, three together, so at least
    // one replacement adds neither.
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "Make sure to test the file first."), 2)
        << testing::PrintToString(log.lines);
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "File should be okay."), 1);
}

// A datafile of 65536 records of 17 bytes: more than an entry's index can list.
Bytes TooManyRecords() {
    // 65536 is one record past the limit of 65535 that the refusal names. The whole comes to 65536
    // * 17 = 1114112 bytes.
    Bytes out;
    for (uint32_t i = 0; i < 65536; ++i)
        for (uint8_t b : Bytes{0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0})
            out.push_back(b);
    return out;
}

// Every refusal comes before the output is opened, whichever replacement it concerns.
TEST(ArchiveRebuildList, AnyRefusedReplacementWritesNothing) {
    const Bytes archive = RebuildArchiveBytes();
    TempDir dir;
    WriteFile(dir / "game.forge", archive);
    // The file on disk has the same bytes as the source in memory, so the last case differs from
    // an accepted call only in which source is handed over with the index.
    const irvane::FileSource onDisk(dir / "game.forge");
    const irvane::MemorySource source(archive);
    const Bytes good = engine_scene::Datafile(100, 1), many = TooManyRecords();
    const irvane::MemorySource goodFile(good), manyFile(many);
    // The pointers refer to the sources declared above, which outlive the cases.
    struct Case {
        std::vector<irvane::EntryReplacement> list;
        const irvane::ByteSource *archive;
        std::string line;
    };
    // Each list begins with a replacement that is fine by itself, so a rebuild that opened its
    // output before checking the whole list would be caught. The two replacements of entry 1 are
    // not neighbours in the list, and 5 is the first index past the five entries.
    const Case cases[] = {
        {{{1, &goodFile}, {3, &goodFile}, {1, &goodFile}}, &source, "! Entry 1 is replaced twice; nothing written."},
        {{{1, &goodFile}, {5, &goodFile}}, &source, "! No entry 5 in the loaded archive."},
        {{{1, &goodFile}, {3, &manyFile}},
         &source,
         "! The new file holds 65536 records, more than the 65535 an archive entry's index can list; nothing "
         "written."},
        // The index is of the bytes in memory, not of this file.
        {{{1, &goodFile}}, &onDisk, "! The archive has changed since it was loaded; nothing written. Open it again."},
    };
    const irvane::ForgeIndex index = IndexOf(source);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        irvane::MemoryOutputs outputs;
        irvane::CollectingDiagnostics log;
        EXPECT_FALSE(irvane::RebuildArchive(index, *c.archive, c.list, "out.forge", outputs, log));
        ASSERT_FALSE(log.lines.empty());
        EXPECT_EQ(log.lines.back(), c.line);
        // Counts outputs opened, not bytes written: even an output opened and left empty fails the
        // test.
        EXPECT_EQ(outputs.opened, 0u);
    }
}

// A replacement file, or the archive, cut after it was opened: the rebuild stops there and
// leaves no file, also when it compresses on threads that read ahead.
TEST(ArchiveRebuildList, AFileThatShrinksWhileItIsReadWritesNothing) {
    const Bytes archive = RebuildArchiveBytes(), big = engine_scene::Datafile(50000, 3);
    struct Case {
        bool cutArchive;
        std::string line;
    };
    const Case cases[] = {{false, "! The new file could not be read to its end; nothing written."},
                          {true, "! The archive could not be read to its end; nothing written."}};
    for (const Case &c : cases)
        for (const irvane::RebuildPacking packing : {irvane::RebuildPacking{}, irvane::RebuildPacking{true, 4}}) {
            SCOPED_TRACE(c.line + (packing.compress ? ", compressed" : ""));
            TempDir dir, out;
            WriteFile(dir / "game.forge", archive);
            WriteFile(dir / "new.data", big);
            // Both files are opened and the index is loaded while they are whole; the cut comes
            // after. Cutting earlier would test the loading of a short file instead of a read that
            // fails in the middle of a rebuild.
            const irvane::FileSource source(dir / "game.forge"), newFile(dir / "new.data");
            irvane::ForgeIndex index;
            irvane::SilentDiagnostics quiet;
            ASSERT_TRUE(irvane::LoadForgeIndex(source, "game.forge", index, quiet, {}, false));
            if (c.cutArchive)
                std::filesystem::resize_file(dir / "game.forge", archive.size() - 3000);
            else
                std::filesystem::resize_file(dir / "new.data", big.size() - 5000);
            irvane::CollectingDiagnostics log;
            irvane::OutputRun run(log);
            // Outputs go to a real folder, separate from the one with the inputs, so that the
            // check for an empty folder at the end also finds a partly written file left behind.
            irvane::OutputFolder folder(run, out.Path().string());
            EXPECT_FALSE(irvane::RebuildArchive(index, source, {{1, &newFile}, {3, &newFile}}, "out.forge", folder, log,
                                                packing));
            // The line is looked for anywhere in the log, since the rebuild and the output run
            // share it and other lines may follow.
            EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), c.line), log.lines.end())
                << testing::PrintToString(log.lines);
            EXPECT_TRUE(testing_support::FilesIn(out.Path()).empty());
        }
}

// A datafile with string packages first and last, a texture, a texture set and a raw item.
class DatafileRebuildList : public ::testing::Test {
protected:
    // The items are listed in this order from 0: Words 0, Tex 1, Set 2, Root 3, Last 4. The tests'
    // lists use these indices, not the ids 1 to 5 given to the records.
    DatafileRebuildList() {
        fixtures::TextureSpec texture;
        texture.width = texture.height = 8;
        texture.pixels = Bytes(32, 0x5A);
        bytes = fixtures::DatafileBytes(
            fixtures::HeadRecord(),
            {fixtures::Record(0x6E3C9C6F, "Words", 1, fixtures::StringPackagePayload({{1, u"one"}, {2, u"two"}})),
             fixtures::TextureRecord("Tex", texture, 2), fixtures::Record(0xD70E6670, "Set", 3, Bytes(12, 3)),
             fixtures::Record(0xDA431C16, "Root", 4, Bytes(40, 4)),
             fixtures::Record(0x6E3C9C6F, "Last", 5, fixtures::StringPackagePayload({{7, u"seven"}}))});
        // The replacements change sizes: one string grows, and the last package gains an entry, 8.
        // The texture goes from 8x8 to 16x16; at 8 bytes for each block of 4x4 pixels that is 4
        // blocks or 32 bytes against 16 blocks or 128 bytes. Records behind a replaced one
        // therefore have to move.
        WriteFile(dir / "words.txt", fixtures::StringPackageText({{1, u"a longer one"}, {2, u"two"}}));
        WriteFile(dir / "last.txt", fixtures::StringPackageText({{7, u"7"}, {8, u"eight"}}));
        fixtures::DdsSpec dds;
        dds.width = dds.height = 16;
        dds.pixels = Bytes(128, 0xC3);
        WriteFile(dir / "tex.dds", fixtures::DdsFileBytes(dds));
        // One byte a character, unlike the two texts above; it serves as the text that must be
        // refused as not unicode.
        WriteFile(dir / "plain.txt", Bytes{'1', '|', 'a', '|', '\r', '\n'});
    }

    // The source used for loading ends with this call, so callers pass the later functions a
    // source of their own over the same bytes. The listing describes just those bytes and must be
    // made again once they change.
    static std::unique_ptr<irvane::binfile> Listed(const Bytes &datafile) {
        auto df = std::make_unique<irvane::binfile>();
        irvane::SilentDiagnostics quiet;
        const irvane::MemorySource source(datafile);
        EXPECT_TRUE(irvane::LoadDatafile(source, "Rock.data", *df, quiet, {}, false));
        return df;
    }

    // GoogleTest builds the fixture anew for each test, so no test sees files or bytes changed by
    // another.
    TempDir dir;
    Bytes bytes;
};

// The expected datafile is made in two steps: the new record is built into memory by the function
// for its kind, then WriteReplacedDatafile puts it in place of the old one. The cases cover the
// first item, one in the middle and the last.
TEST_F(DatafileRebuildList, OneReplacementWritesWhatTheReplaceStepsWrite) {
    const auto listed = Listed(bytes);
    const irvane::binfile &df = *listed;
    const irvane::MemorySource source(bytes);
    const std::pair<int32_t, std::string> cases[] = {{0, "words.txt"}, {1, "tex.dds"}, {4, "last.txt"}};
    for (const auto &[index, name] : cases) {
        SCOPED_TRACE(name);
        const std::string path = dir / name;
        irvane::CollectingDiagnostics stepsLog, listLog;
        irvane::MemoryWriter record;
        if (name == "tex.dds") {
            ASSERT_TRUE(irvane::ReplaceTextureFromDds(df, size_t(index), source, path, record, stepsLog));
        } else {
            const irvane::FileSource text(path);
            ASSERT_TRUE(irvane::RebuildStringPackage(df, size_t(index), source, text, record, stepsLog));
        }
        // Logged by the test between building the record and writing the datafile, where
        // RebuildDatafile's log must have it too.
        stepsLog.Line("Exporting new file...");
        irvane::SpanReader in(bytes);
        irvane::MemoryOutputs steps, list;
        ASSERT_TRUE(irvane::WriteReplacedDatafile(df, in, size_t(index), record, steps, stepsLog));

        ASSERT_TRUE(irvane::RebuildDatafile(df, source, {{index, path}}, "out.data", list, listLog));
        EXPECT_EQ(list.name, "out.data");
        EXPECT_EQ(list.writer.Bytes(), steps.writer.Bytes());
        EXPECT_EQ(listLog.lines, stepsLog.lines);
    }
}

TEST_F(DatafileRebuildList, ManyReplacementsAreTheSingleReplacesInTurn) {
    const std::vector<irvane::ItemReplacement> list = {
        {4, dir / "last.txt"}, {0, dir / "words.txt"}, {1, dir / "tex.dds"}};
    const irvane::MemorySource source(bytes);
    irvane::MemoryOutputs rebuilt;
    irvane::CollectingDiagnostics log;
    ASSERT_TRUE(irvane::RebuildDatafile(*Listed(bytes), source, list, "out.data", rebuilt, log));

    Bytes expected = bytes;
    // The list is given as 4, 0, 1 and applied here as 0, 1, 4. Each step lists the result of the
    // one before, because the offsets of later items shift when a record changes size.
    for (const auto &[index, path] : {list[1], list[2], list[0]}) {
        const irvane::MemorySource step(expected);
        irvane::MemoryOutputs once;
        irvane::SilentDiagnostics quiet;
        ASSERT_TRUE(irvane::ReplaceDataItem(*Listed(expected), index, step, path, once, quiet));
        expected = once.writer.Bytes();
    }
    EXPECT_EQ(rebuilt.writer.Bytes(), expected);
    // Replacing changes what items hold, not how many there are.
    EXPECT_EQ(Listed(expected)->items.size(), Listed(bytes)->items.size());
}

TEST_F(DatafileRebuildList, AnyRefusedReplacementWritesNothing) {
    const auto listed = Listed(bytes);
    const irvane::binfile &df = *listed;
    const irvane::MemorySource source(bytes);
    const std::string words = dir / "words.txt";
    struct Case {
        std::vector<irvane::ItemReplacement> list;
        std::string line;
    };
    // In the first three cases a good replacement of item 0 precedes the bad one: item 2 is a
    // texture set, which cannot be replaced, plain.txt is not unicode, and item 1 is a texture
    // given a text. The duplicate of item 4 has another item between, and index 6 lies past the
    // last item, 4.
    const Case cases[] = {
        {{{0, words}, {2, dir / "tex.dds"}}, "Unknown resource code, aborting."},
        {{{0, words}, {4, dir / "plain.txt"}}, "Not a unicode source file."},
        {{{0, words}, {1, words}}, "Not a DDS source file."},
        {{{4, dir / "last.txt"}, {0, words}, {4, words}}, "! Item 4 is replaced twice; nothing written."},
        {{{0, words}, {6, words}}, "! Item 6 is not in the list of the loaded datafile."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        irvane::MemoryOutputs outputs;
        irvane::CollectingDiagnostics log;
        EXPECT_FALSE(irvane::RebuildDatafile(df, source, c.list, "out.data", outputs, log));
        ASSERT_FALSE(log.lines.empty());
        EXPECT_EQ(log.lines.back(), c.line);
        EXPECT_EQ(outputs.opened, 0u);
    }
}

} // namespace
