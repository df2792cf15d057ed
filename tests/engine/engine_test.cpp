// The engine on its own, without the session: byte sources, cursors over them, runs and output
// folders, and the archive operations into folders and memory with their own diagnostics.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archive/forge_ops.h"
#include "engine/byte_source.h"
#include "engine/diagnostics.h"
#include "engine_scene.h"
#include "io/file_stream.h"
#include "io/output_run.h"
#include "test_files.h"

namespace {

using engine_scene::Bytes;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using testing_support::WriteText;
using Lines = std::vector<std::string>;

// The quotient term keeps the pattern from repeating every 256 bytes, so a read from the wrong
// place shows: byte 0 is 0, byte 256 is 1 (1792 + 1, cut to 8 bits) and byte 65536 is 5.
Bytes Counting(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i * 7 + i / 251);
    return b;
}

// Both sources go through one table of positions and must return the same count and the same
// bytes. A read that runs past the end is short and one that starts past it gives 0; neither is an
// error.
TEST(ByteSources, FileAndMemoryReadTheSameAndStopAtTheEnd) {
    TempDir dir;
    const Bytes bytes = Counting(70000);
    WriteFile(dir / "f.bin", bytes);
    const irvane::FileSource file(dir / "f.bin");
    const irvane::MemorySource memory(bytes);
    EXPECT_EQ(file.Size(), bytes.size());
    EXPECT_EQ(memory.Size(), bytes.size());
    EXPECT_EQ(file.Identity().size, bytes.size());
    EXPECT_EQ(memory.Identity(), irvane::FileIdentity{});
    // With 70000 bytes, a read of 100 at 69990 has 10 left to give, a read at 70000 has none, and
    // the position of 2^40 needs more than 32 bits. The read at 65530 crosses offset 65536.
    struct Case {
        uint64_t pos;
        size_t n;
        size_t expected;
    } cases[] = {{0, 10, 10}, {65530, 100, 100}, {69990, 100, 10}, {70000, 4, 0}, {uint64_t{1} << 40, 4, 0}};
    for (const Case &c : cases) {
        // The fill makes the whole buffers comparable: after a short read, a source that had
        // written beyond the count it returned would differ from the other in the tail.
        Bytes a(c.n, 0xEE), b(c.n, 0xEE);
        EXPECT_EQ(file.ReadAt(c.pos, a.data(), c.n), c.expected) << c.pos;
        EXPECT_EQ(memory.ReadAt(c.pos, b.data(), c.n), c.expected) << c.pos;
        EXPECT_EQ(a, b) << c.pos;
        // The guard matters for the last case: an iterator 2^40 past the start of the vector is
        // undefined even for an empty range.
        if (c.expected) EXPECT_TRUE(std::equal(a.begin(), a.begin() + long(c.expected), bytes.begin() + long(c.pos)));
    }
    // A file that shrank since it was opened gives what is left, not what it had.
    std::filesystem::resize_file(dir / "f.bin", 100);
    Bytes rest(50);
    // The file now ends at 100, so 80 to 99 are the 20 bytes left. Size() still reports the 70000
    // found at opening, which means callers must go by the count a read returns.
    EXPECT_EQ(file.ReadAt(80, rest.data(), rest.size()), 20u);
    EXPECT_EQ(file.Size(), bytes.size());

    // A directory and a missing path both fail in the constructor, so a source that exists has a
    // file behind it.
    EXPECT_THROW(irvane::FileSource(dir.Path().string()), irvane::IoError);
    EXPECT_THROW(irvane::FileSource(dir / "missing.bin"), irvane::IoError);
}

// Cursors over one source keep their own positions and buffers, and read what the memory
// reader reads across the buffer's edge and at the end.
TEST(ByteSources, CursorsShareOneSource) {
    TempDir dir;
    const Bytes bytes = Counting(65536 * 2 + 77);
    WriteFile(dir / "f.bin", bytes);
    const irvane::FileSource file(dir / "f.bin");
    irvane::FileReader a(file), b(file);
    irvane::SpanReader m(bytes);
    // The four bytes from 65534 lie on both sides of offset 65536. The cursor b is moved and read
    // between the two reads of a, which would upset a if they shared a position.
    a.Seek(65534);
    m.Seek(65534);
    b.Seek(10);
    EXPECT_EQ(a.U32(), m.U32());
    EXPECT_EQ(b.U16(), irvane::LoadU16(bytes.data() + 10));
    EXPECT_EQ(a.U32(), m.U32());
    EXPECT_EQ(b.Position(), 12u);
    Bytes big(70000), expected(70000);
    // Here a stands at 65542 of 131149 bytes, so only 65607 of the 70000 asked for exist. Both
    // buffers start zeroed, and comparing them whole covers the unread tail too.
    EXPECT_EQ(a.Read(big.data(), big.size()), m.Read(expected.data(), expected.size()));
    EXPECT_EQ(big, expected);
    a.Seek(bytes.size() - 2);
    m.Seek(bytes.size() - 2);
    // Only two of the four bytes exist. The value just has to match the memory reader's; the
    // failure is told by Overran(), which belongs to the cursor and leaves b clear.
    EXPECT_EQ(a.U32(), m.U32());
    EXPECT_TRUE(a.Overran());
    EXPECT_FALSE(b.Overran());
}

// One folder, one run and the log that run reports to. The log is declared before the run because
// the run is constructed from it.
class Outputs : public testing::Test {
protected:
    std::string Path(const std::string &name) const { return dir / name; }
    // Close is what makes the output count: a writer destroyed without it leaves no file. A
    // refused name throws out of this helper as OutputRefused.
    void Write(irvane::OutputFolder &folder, const std::string &name, const std::string &text) {
        irvane::FileWriter out = folder.Open(name);
        out.Write(text.data(), text.size());
        out.Close();
    }
    std::string Read(const std::string &name) const {
        const Bytes b = ReadFile(dir / name);
        return std::string(b.begin(), b.end());
    }

    TempDir dir;
    irvane::CollectingDiagnostics log;
    irvane::OutputRun run{log};
};

TEST_F(Outputs, AFolderTakesTheNamesAndTheRunItsRules) {
    run.Begin();
    irvane::OutputFolder folder(run, dir.Path().string());
    Write(folder, "a.txt", "one");
    EXPECT_EQ(Read("a.txt"), "one");
    // The same name again in the run is another item's file.
    EXPECT_THROW(Write(folder, "a.txt", "two"), irvane::OutputRefused);
    {
        // The owner holds for its scope. Writes made under it are recorded as item 1's, which is
        // why the second b.txt replaces the first, while a.txt, written twice without an owner,
        // was refused.
        irvane::OutputOwner owner(run, "item 1");
        Write(folder, "b.txt", "first");
        Write(folder, "b.txt", "again"); // the same owner's output, written anew
    }
    EXPECT_EQ(Read("b.txt"), "again");
    EXPECT_TRUE(run.Wrote(Path("b.txt"), "item 1"));
    EXPECT_FALSE(run.Wrote(Path("b.txt"), "item 2"));

    // A file the operation reads is never an output.
    WriteText(dir / "source.bin", "source");
    run.NoteSource(Path("source.bin"));
    EXPECT_THROW(Write(folder, "source.bin", "x"), irvane::OutputRefused);
    run.ClearSources();

    // A new run asks before it replaces what it did not write, with the whole path.
    std::vector<std::string> asked;
    // The query answers yes for a.txt and no for b.txt. Both files come from the first run, and
    // Begin starts a new one that no longer counts them as its own, so each is asked about once.
    run.Begin([&](const std::string &shown) {
        asked.push_back(shown);
        return shown.ends_with("a.txt");
    });
    Write(folder, "a.txt", "three");
    EXPECT_THROW(Write(folder, "b.txt", "kept?"), irvane::OutputRefused);
    EXPECT_EQ(Read("a.txt"), "three");
    EXPECT_EQ(Read("b.txt"), "again");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(std::filesystem::path(asked[0]), std::filesystem::absolute(dir / "a.txt").lexically_normal());
    EXPECT_EQ(run.Number(), 2u);
    // Refusals reach the caller as exceptions alone; none of those above added a line to the log.
    EXPECT_TRUE(log.lines.empty());

    // An output given up before Close leaves nothing and tells the run's diagnostics.
    {
        // The writer goes out of scope with three bytes written and no Close. Its destruction
        // drops the file and reports through the run's log.
        irvane::FileWriter out = folder.Open("c.txt");
        out.Write("abc", 3);
    }
    EXPECT_EQ(log.lines, Lines{"! Not written, the output was not finished: " + folder.PathOf("c.txt")});
    EXPECT_EQ(testing_support::FilesIn(dir.Path()), (std::vector<std::string>{"a.txt", "b.txt", "source.bin"}));
}

// Two runs over one folder keep their own names: what one wrote is no collision for the other,
// which asks its own query.
TEST_F(Outputs, RunsAreIndependent) {
    irvane::CollectingDiagnostics otherLog;
    irvane::OutputRun other(otherLog);
    run.Begin();
    int askedOther = 0;
    other.Begin([&](const std::string &) {
        ++askedOther;
        return true;
    });
    // The second folder's path ends in a slash to show that PathOf does not add another.
    irvane::OutputFolder mine(run, dir.Path().string()), theirs(other, dir.Path().string() + "/");
    Write(mine, "x.txt", "mine");
    Write(theirs, "x.txt", "theirs");
    EXPECT_EQ(askedOther, 1);
    EXPECT_EQ(Read("x.txt"), "theirs");
    EXPECT_EQ(theirs.PathOf("y"), dir.Path().string() + "/y");
    EXPECT_EQ(theirs.PathOf(Path("z")), Path("z")); // a path of its own stays as it is
}

// The same archive as a file and in memory. The source is built over `bytes`, so `bytes` has to be
// declared before it; outputs go to a folder apart from the archive, so that listing it shows
// outputs alone.
class ArchiveEngine : public testing::Test {
protected:
    void SetUp() override { WriteFile(dir / "A.forge", bytes); }

    TempDir dir, out;
    Bytes bytes = engine_scene::Archive(1);
    irvane::MemorySource memory{bytes};
};

TEST_F(ArchiveEngine, LoadFromFileAndMemoryAgree) {
    const irvane::FileSource file(dir / "A.forge");
    irvane::ForgeIndex fromFile, fromMemory;
    irvane::CollectingDiagnostics fileLog, memoryLog;
    Lines fileItems, memoryItems;
    ASSERT_TRUE(irvane::LoadForgeIndex(
        file, "A.forge", fromFile, fileLog, [&](const char *line) { fileItems.push_back(line); }, true));
    ASSERT_TRUE(irvane::LoadForgeIndex(
        memory, "A.forge", fromMemory, memoryLog, [&](const char *line) { memoryItems.push_back(line); }, true));
    EXPECT_EQ(fileLog.lines, memoryLog.lines);
    EXPECT_EQ(fileLog.lines, (Lines{"Opening A.forge", "+ Number of files: 5"}));
    EXPECT_EQ(fileItems, memoryItems);
    ASSERT_EQ(fromFile.records.size(), 5u);
    // This entry was built with an empty name, and the listing gives it one.
    EXPECT_EQ(fromFile.records[2].name, "A0002");
    // The index keeps the identity of the source it was loaded from. A memory source has the
    // default identity, so an index from a file and one from memory are not interchangeable for
    // rebuilding.
    EXPECT_EQ(fromFile.loaded, file.Identity());
    EXPECT_EQ(fromMemory.loaded, irvane::FileIdentity{});
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(fromFile.entries[i].dataoffset, fromMemory.entries[i].dataoffset);
}

// Every entry in both modes, the replacement and the removal: the files in the output folder
// are the memory outputs, and the lines are the same but for the unfinished output's.
TEST_F(ArchiveEngine, FolderAndMemoryOutputsAgree) {
    const irvane::FileSource file(dir / "A.forge");
    // Each index stays with its own source, since replacing and removing refuse a source whose
    // identity is not the loaded one.
    irvane::ForgeIndex index, memoryIndex;
    irvane::SilentDiagnostics quiet;
    ASSERT_TRUE(irvane::LoadForgeIndex(file, "A.forge", index, quiet, {}, false));
    ASSERT_TRUE(irvane::LoadForgeIndex(memory, "A.forge", memoryIndex, quiet, {}, false));
    const Bytes datafile = engine_scene::Datafile(4000, 9);
    const irvane::MemorySource newFile(datafile);
    irvane::CollectingDiagnostics fileLog;
    irvane::OutputRun run(fileLog);
    const std::string folderPath = out.Path().string();
    // Rounds 0 to 4 extract the entry of that number, 5 replaces entry 1 and 6 removes entry 2.
    // The last two have no dump mode and run once.
    for (int32_t i = 0; i < 7; ++i) {
        for (bool dump : {false, true}) {
            if (i >= 5 && dump) continue;
            SCOPED_TRACE(std::to_string(i) + (dump ? " dump" : ""));
            // A new run each round, because the decoded and dumped outputs of different rounds may
            // not count as collisions with each other.
            run.Begin();
            irvane::OutputFolder folder(run, folderPath);
            irvane::MemoryOutputs outputs;
            irvane::CollectingDiagnostics memoryLog;
            fileLog.lines.clear();
            bool inFolder = false, inMemory = false;
            if (i < 5) {
                inFolder = irvane::ExtractEntry(index, file, i, dump, folder, fileLog);
                inMemory = irvane::ExtractEntry(memoryIndex, memory, i, dump, outputs, memoryLog);
            } else if (i == 5) {
                inFolder = irvane::ReplaceEntry(index, file, 1, newFile, folder, fileLog);
                inMemory = irvane::ReplaceEntry(memoryIndex, memory, 1, newFile, outputs, memoryLog);
            } else {
                inFolder = irvane::RemoveEntry(index, file, 2, folder, fileLog);
                inMemory = irvane::RemoveEntry(memoryIndex, memory, 2, outputs, memoryLog);
            }
            EXPECT_EQ(inFolder, inMemory);
            // Entry 4, with its altered mark, fails in both modes. Entry 3 has a first block with
            // a wrong length, so it fails when decoded (i = 3, dump false) but succeeds as a dump,
            // which leaves the block undecoded.
            EXPECT_EQ(inMemory, i != 4 && (dump || i != 3));
            if (inMemory) {
                EXPECT_EQ(fileLog.lines, memoryLog.lines);
                EXPECT_EQ(ReadFile(out / outputs.name), outputs.writer.Bytes());
                // Finished outputs are removed as soon as they are compared, so the folder is
                // empty at the end only if the failed rounds left nothing behind.
                std::filesystem::remove(out / outputs.name);
            } else if (outputs.opened) {
                EXPECT_EQ(fileLog.lines, memoryLog.lines);
            }
        }
    }
    EXPECT_TRUE(testing_support::FilesIn(out.Path()).empty());
}

// What an entry decodes to, read from its block sizes alone, or nothing where they cannot be read.
TEST(ArchiveSizes, AnEntrysDecodedSizeComesFromItsBlockSizes) {
    forge_fixture::ArchivePlan plan;
    const Bytes datafile = engine_scene::Datafile(5000, 1);
    plan.entries = {engine_scene::Entry("a.data", datafile, forge_fixture::Packing::Lzo1x),
                    engine_scene::Entry("b.data", {}, forge_fixture::Packing::Lzo1x)};
    plan.entries[1].data.zeroBlocks = 3; // after the one empty block, 3 of 700 bytes
    const forge_fixture::Forge forge = forge_fixture::BuildForge(plan);
    irvane::ForgeIndex index;
    irvane::SilentDiagnostics quiet;
    // The index comes from the whole archive, once. The cases then damage copies of the bytes, so
    // what fails is reading the entry and not the listing.
    ASSERT_TRUE(irvane::LoadForgeIndex(irvane::MemorySource(forge.bytes), "A.forge", index, quiet, {}, false));
    struct Case {
        const char *what;
        int32_t entry;
        uint64_t cutAt; // the archive's length, or 0 for all of it
        bool brokenIdent;
        std::optional<uint64_t> size;
    };
    const Case cases[] = {
        {"compressed blocks", 0, 0, false, datafile.size()},
        {"zero blocks", 1, 0, false, 2100},
        {"no such entry", 2, 0, false, std::nullopt},
        {"a negative entry", -1, 0, false, std::nullopt},
        {"its index container's ident broken", 0, 0, true, std::nullopt},
        {"the archive cut inside its size pairs", 1, forge.entries[1].dataContainerAt + 20, false, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = forge.bytes;
        if (c.cutAt) bytes.resize(c.cutAt);
        if (c.brokenIdent) bytes[forge.entries[0].dataoffset + 440] ^= 0xFF;
        const irvane::MemorySource source(bytes);
        EXPECT_EQ(irvane::DecodedEntrySize(index, source, c.entry), c.size);
        if (!c.size) continue;
        irvane::MemoryOutputs outputs;
        ASSERT_TRUE(irvane::ExtractEntry(index, source, c.entry, false, outputs, quiet));
        // The size read without decoding has to equal what a real extraction yields, here the
        // datafile's own size and 3 * 700 = 2100.
        EXPECT_EQ(outputs.writer.Bytes().size(), *c.size);
    }
}

TEST_F(ArchiveEngine, RebuildsRefuseAnotherFileThanTheLoadedOne) {
    const irvane::FileSource file(dir / "A.forge");
    irvane::ForgeIndex index;
    irvane::SilentDiagnostics quiet;
    ASSERT_TRUE(irvane::LoadForgeIndex(file, "A.forge", index, quiet, {}, false));
    // The copy holds the same bytes as the loaded archive and is still refused: the check compares
    // identities, not contents.
    WriteFile(dir / "copy.forge", bytes);
    const irvane::FileSource copy(dir / "copy.forge");
    irvane::MemoryOutputs outputs;
    irvane::CollectingDiagnostics log;
    const Lines refused{"! The archive has changed since it was loaded; nothing written. Open it again."};
    EXPECT_FALSE(irvane::RemoveEntry(index, copy, 1, outputs, log));
    EXPECT_EQ(log.lines.back(), refused.back());
    const Bytes datafile = engine_scene::Datafile(100, 3);
    const irvane::MemorySource newFile(datafile);
    EXPECT_FALSE(irvane::ReplaceEntry(index, memory, 1, newFile, outputs, log));
    EXPECT_EQ(log.lines.back(), refused.back());
    // Both refusals come before an output is opened, so an existing file cannot be touched by
    // them.
    EXPECT_EQ(outputs.opened, 0u);
    log.lines.clear();
    // Entries run from 0 to 4, so 5 is the first number out of range.
    EXPECT_FALSE(irvane::ExtractEntry(index, file, 5, false, outputs, log));
    EXPECT_EQ(log.lines, Lines{"! No entry 5 in the loaded archive."});
}

} // namespace
