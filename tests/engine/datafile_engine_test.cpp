// The datafile operations on their own, without the session: listing from a file and from memory,
// each of the datafile's own extractions into a folder and into memory, and a string package's
// replacement, each with diagnostics of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "datafile/datafile_ops.h"
#include "datafile_scene.h"
#include "engine/byte_source.h"
#include "engine/diagnostics.h"
#include "io/output_run.h"
#include "test_files.h"

namespace {

using datafile_scene::Bytes;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using Lines = std::vector<std::string>;

class DatafileEngine : public ::testing::Test {
protected:
    DatafileEngine() { WriteFile(dir / "Rock.data", bytes); }

    TempDir dir, out;
    Bytes bytes = datafile_scene::Datafile(3);
    irvane::MemorySource memory{bytes};
};

TEST_F(DatafileEngine, LoadFromFileAndMemoryAgree) {
    const irvane::FileSource file(dir / "Rock.data");
    irvane::binfile fromFile, fromMemory;
    irvane::CollectingDiagnostics fileLog, memoryLog;
    Lines fileItems, memoryItems;
    ASSERT_TRUE(irvane::LoadDatafile(
        file, "Rock.data", fromFile, fileLog, [&](const char *line) { fileItems.push_back(line); }, true));
    ASSERT_TRUE(irvane::LoadDatafile(
        memory, "Rock.data", fromMemory, memoryLog, [&](const char *line) { memoryItems.push_back(line); }, true));
    EXPECT_EQ(fileLog.lines, memoryLog.lines);
    EXPECT_EQ(fileLog.lines, (Lines{"Opening Rock.data", "Found data file: Head, working...", "8 items found."}));
    EXPECT_EQ(fileItems, memoryItems);
    ASSERT_EQ(fileItems.size(), 8u);
    EXPECT_EQ(fileItems[1], "00000002 - SetA - Texture set");
    EXPECT_EQ(fileItems[6], "00000007 - Odd - unknown 12345678");
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(fromFile.items[i].offset, fromMemory.items[i].offset);
        EXPECT_EQ(fromFile.items[i].end, fromMemory.items[i].end);
    }
    EXPECT_EQ(fromMemory.path, "Rock.data");

    // A second listing into the same value replaces the first; a rejected one keeps it.
    const Bytes single = fixtures::RecordBytes(fixtures::Record(0xDA431C16, "One", 9, Bytes(4, 0)));
    const irvane::MemorySource one(single);
    ASSERT_TRUE(irvane::LoadDatafile(one, "One.data", fromMemory, memoryLog, {}, false));
    ASSERT_EQ(fromMemory.items.size(), 1u);
    EXPECT_EQ(fromMemory.items[0].name, "One");
    fixtures::DataRecord bad = fixtures::HeadRecord();
    bad.repeatedTypeId = 1;
    const Bytes rejected = fixtures::DatafileBytes(bad, {});
    const irvane::MemorySource no(rejected);
    memoryLog.lines.clear();
    irvane::LoadDatafile(no, "Bad.data", fromMemory, memoryLog, {}, false);
    EXPECT_EQ(memoryLog.lines.back(), "Not a valid Scimitar datafile?");
    EXPECT_EQ(fromMemory.items.size(), 1u);
    EXPECT_EQ(fromMemory.items[0].name, "One");
}

// Every item by its type in one run, then every item raw in the next: the files in the folder are
// the memory outputs and the lines the same. The texture set dump holds the sets of its run in
// the order they came.
TEST_F(DatafileEngine, FolderAndMemoryOutputsAgree) {
    const irvane::FileSource file(dir / "Rock.data");
    irvane::binfile df;
    irvane::SilentDiagnostics quiet;
    ASSERT_TRUE(irvane::LoadDatafile(file, "Rock.data", df, quiet, {}, false));
    irvane::CollectingDiagnostics fileLog, memoryLog;
    irvane::OutputRun run(fileLog);
    for (bool dump : {false, true}) {
        run.Begin();
        irvane::OutputFolder folder(run, out.Path().string());
        irvane::MemoryOutputs outputs;
        for (size_t i = 0; i < df.items.size(); ++i) {
            SCOPED_TRACE(std::to_string(i) + (dump ? " dump" : ""));
            fileLog.lines.clear();
            memoryLog.lines.clear();
            outputs.opened = 0;
            const bool inFolder = datafile_scene::ExtractOwnType(df, i, file, dump, folder, fileLog);
            const bool inMemory = datafile_scene::ExtractOwnType(df, i, memory, dump, outputs, memoryLog);
            EXPECT_TRUE(inMemory);
            EXPECT_EQ(inFolder, inMemory);
            EXPECT_EQ(fileLog.lines, memoryLog.lines);
            if (outputs.opened) EXPECT_EQ(ReadFile(out / outputs.name), outputs.writer.Bytes());
        }
    }
    const std::string dump = "Texture set\r\nDiffuse identifier = 00000003\r\nNormal identifier = 0000000B\r\n"
                             "Specular identifier = 0000000C\r\n"
                             "Texture set\r\nDiffuse identifier = 1234ABCD\r\nNormal identifier = 00000003\r\n"
                             "Specular identifier = 00000000\r\n";
    EXPECT_EQ(ReadFile(out / "Rockdump.txt"), Bytes(dump.begin(), dump.end()));
    EXPECT_EQ(testing_support::FilesIn(out.Path()),
              (Lines{"Cut.6E3C9C6F", "Cut.txt", "Env.18D5B3F8", "Info.AD38BC6A", "Odd.12345678", "Rockdump.txt",
                     "Root.DA431C16", "SetA.D70E6670", "SetB.D70E6670", "Words.6E3C9C6F", "Words.txt"}));

    memoryLog.lines.clear();
    EXPECT_FALSE(irvane::CheckItemIndex(df, -1, memoryLog));
    EXPECT_FALSE(irvane::CheckItemIndex(df, 8, memoryLog));
    EXPECT_TRUE(irvane::CheckItemIndex(df, 7, memoryLog));
    EXPECT_EQ(memoryLog.lines, (Lines{"! Item -1 is not in the list of the loaded datafile.",
                                      "! Item 8 is not in the list of the loaded datafile."}));
}

// A string package extracted and rebuilt from its own text gives the datafile back, in memory
// and in a folder; a source without its byte order mark is refused before anything is written.
TEST_F(DatafileEngine, StringPackageRoundTrip) {
    irvane::binfile df;
    irvane::CollectingDiagnostics log;
    ASSERT_TRUE(irvane::LoadDatafile(memory, "Rock.data", df, log, {}, false));
    irvane::MemoryOutputs text;
    ASSERT_TRUE(irvane::ExtractStringPackage(df, 0, memory, text, log));
    const irvane::MemorySource source(text.writer.Bytes());
    irvane::MemoryWriter record;
    log.lines.clear();
    ASSERT_TRUE(irvane::RebuildStringPackage(df, 0, memory, source, record, log));
    irvane::MemoryOutputs outputs;
    irvane::SpanReader in(bytes);
    ASSERT_TRUE(irvane::WriteReplacedDatafile(df, in, 0, record, outputs, log));
    EXPECT_EQ(outputs.name, "RockNEW");
    EXPECT_EQ(outputs.writer.Bytes(), bytes);
    EXPECT_EQ(log.lines, Lines{"Done."});

    irvane::OutputRun run(log);
    irvane::OutputFolder folder(run, out.Path().string());
    const irvane::FileSource file(dir / "Rock.data");
    irvane::FileReader fileIn(file);
    ASSERT_TRUE(irvane::WriteReplacedDatafile(df, fileIn, 0, record, folder, log));
    EXPECT_EQ(ReadFile(out / "RockNEW"), bytes);

    const Bytes plain{'1', '|', 'a', '|', '\r', '\n'};
    const irvane::MemorySource refused(plain);
    log.lines.clear();
    EXPECT_FALSE(irvane::RebuildStringPackage(df, 0, memory, refused, record, log));
    EXPECT_EQ(log.lines, Lines{"Not a unicode source file."});
}

} // namespace
