// Extracting archive entries: the FILEDATA checks, block decoding, dump mode and damaged input.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_state.h"
#include "session/archive_session.h"
#include "archive/decode_blocks.h"
#include "forge_builder.h"
#include "plugin_log.h"
#include "test_files.h"
#include "vorlen_plugin.h"

using forge_fixture::ArchivePlan;
using forge_fixture::BuildForge;
using forge_fixture::Bytes;
using forge_fixture::EntryPlan;
using forge_fixture::Forge;
using forge_fixture::Packing;
using forge_fixture::PutU16;
using forge_fixture::PutU32;
using testing_support::FilesIn;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WorkingFolder;
using testing_support::WriteFile;

namespace {

// Builds small archives in memory, some with one field or a few bytes damaged, and runs them
// through the plug-in's load and extract calls. A test goes from the builder through Load to
// Extract, then compares the log, the files in the working folder and sometimes VorlenLastError.
// The log is a single list shared by the whole process, so it has to be emptied after a load and
// before a further extraction whose lines are compared. Damaged input shows as a zero result with
// a log line while VorlenLastError stays empty; an archive file that has vanished sets it. The
// last test skips the plug-in calls and feeds DecodeBlocks directly from memory.
std::vector<std::string> &g_log = testing_support::PluginLog();

class ArchiveExtract : public testing::Test {
protected:
    void SetUp() override { testing_support::StartPlugin(); }
    // Writes the archive outside the working folder, loads it and empties the log.
    void Load(const Bytes &bytes, const std::string &name = "example.forge") {
        path = source / name;
        WriteFile(path, bytes);
        ItemCallback cb = &testing_support::IgnoreLine;
        // A failed ASSERT returns from this helper only: the calling test goes on, with the log
        // not emptied.
        ASSERT_EQ(VorlenLoad(path.c_str(), &cb, 0), 1);
        // Lines logged while loading are dropped, so that tests can compare the whole log with
        // what one extraction says.
        g_log.clear();
    }
    // No output folder is passed: the entry lands in the process's working folder, which the
    // fixture has pointed at work.
    bool Extract(int32_t index, bool dump = false) { return VorlenExtract(index, dump ? 1 : 0) != 0; }
    Bytes Output(const std::string &name) const { return ReadFile(work.Path() / name); }

    TempDir source, work;
    // Declared after work because it is initialised from it. Members are destroyed in reverse
    // order, so this one goes before the folder it refers to.
    WorkingFolder folder{work.Path()};
    std::string path;
};

// Whatever is not set here keeps the builder's defaults. Tests change single fields of the result
// afterwards, so that a failure has one cause.
EntryPlan Entry(std::string name, Bytes payload, Packing packing = Packing::Stored) {
    EntryPlan e;
    e.name = std::move(name);
    e.data.content = std::move(payload);
    e.data.packing = packing;
    return e;
}

// The sole entry has index 0, which is why the tests built on this call Extract(0).
Forge OneEntry(EntryPlan e) {
    ArchivePlan plan;
    plan.entries = {std::move(e)};
    return BuildForge(plan);
}

} // namespace

TEST_F(ArchiveExtract, DecodesStoredAndCompressedBlocks) {
    struct Case {
        const char *what;
        Packing packing;
        size_t size;
        uint32_t blockLength;
    };
    // The sizes choose the block counts: 32768 + 100 needs two blocks, 70000 is 32768 + 32768 +
    // 4464, and 5000 in blocks of 1000 gives five full ones. The empty file must still produce an
    // output file.
    const Case cases[] = {
        {"stored, two blocks", Packing::Stored, 32768 + 100, 32768},
        {"LZO1X, three blocks", Packing::Lzo1x, 70000, 32768},
        {"LZO2A, three blocks", Packing::Lzo2a, 70000, 32768},
        {"LZO1X, one short block", Packing::Lzo1x, 3000, 32768},
        {"LZO2A, small blocks", Packing::Lzo2a, 5000, 1000},
        {"empty file", Packing::Stored, 0, 32768},
    };
    for (const Case &c : cases) {
        Bytes payload = forge_fixture::CompressibleBytes(c.size, 3);
        EntryPlan e = Entry("data.bin", payload, c.packing);
        e.data.blockLength = c.blockLength;
        e.index.packing = c.packing; // the index container is decoded too
        e.index.content = forge_fixture::CompressibleBytes(500, 9);
        Forge forge = OneEntry(e);
        // A block whose packed and unpacked sizes are equal is copied as stored. If the builder's
        // packing saved nothing, the case would pass without ever reaching the decompressor.
        if (c.packing != Packing::Stored)
            ASSERT_NE(forge.entries[0].dataPacked[0], forge.entries[0].dataUnpacked[0]) << c.what;
        Load(forge.bytes);
        EXPECT_TRUE(Extract(0)) << c.what;
        EXPECT_EQ(g_log, (std::vector<std::string>{"Extracting data.bin"})) << c.what;
        EXPECT_EQ(Output("data.bin"), payload) << c.what;
    }
}

TEST_F(ArchiveExtract, StoredBlocksIgnoreTheCompressionId) {
    Bytes payload = forge_fixture::NoiseBytes(32768 + 100, 5);
    EntryPlan e = Entry("raw.bin", payload);
    // The id is only looked at for a block that is really packed. The same kind of odd id on an
    // LZO1X block fails, as UnknownCompressionFailsTheExtraction shows.
    e.data.compressionId = 0x7E;
    Load(OneEntry(e).bytes);
    EXPECT_TRUE(Extract(0));
    EXPECT_EQ(Output("raw.bin"), payload);
}

TEST_F(ArchiveExtract, FailuresBeforeDecodingWriteNothing) {
    struct Case {
        const char *what;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*damage)(EntryPlan &);
        std::string line;
    };
    const Case cases[] = {
        {"mark", [](EntryPlan &e) { e.mark = "FILEDATB"; }, "! Filedata failure."},
        {"short mark", [](EntryPlan &e) { e.mark = "FILEDAT"; }, "! Filedata failure."},
        {"payload size", [](EntryPlan &e) { e.payloadSizeField = 1000, e.tableDataSize = 1001; },
         "! Filesize failure. (1000, expected 1001)"},
        {"index ident", [](EntryPlan &e) { e.index.identHigh = 0x1004FA98; }, "! Aborting... Possible sound file."},
        {"data ident", [](EntryPlan &e) { e.data.identLow = 1, e.data.identHigh = 2; }, "Ident failure."},
    };
    for (const Case &c : cases) {
        // A fresh entry for every case, so that damage does not add up from one to the next.
        EntryPlan e = Entry("out.bin", Bytes(100, 1));
        c.damage(e);
        Load(OneEntry(e).bytes);
        EXPECT_FALSE(Extract(0)) << c.what;
        // Comparing the whole log also proves that extraction stopped at the first failed check
        // and no later one added a line.
        EXPECT_EQ(g_log, (std::vector<std::string>{"Extracting out.bin", c.line})) << c.what;
        EXPECT_TRUE(FilesIn(work.Path()).empty()) << c.what;
        EXPECT_STREQ(VorlenLastError(), "") << c.what;
    }
}

TEST_F(ArchiveExtract, DataIdentNeedsOnlyOneWord) {
    // Round 0 clears the high word and round 1 the low word. One matching word is enough; the
    // "data ident" case above fails because both are wrong.
    for (int keep = 0; keep < 2; ++keep) {
        EntryPlan e = Entry("half.bin", Bytes(300, 2));
        (keep == 0 ? e.data.identHigh : e.data.identLow) = 0;
        Load(OneEntry(e).bytes);
        EXPECT_TRUE(Extract(0)) << keep;
        EXPECT_EQ(Output("half.bin"), Bytes(300, 2));
    }
}

TEST_F(ArchiveExtract, WrongLengthLeavesNoFile) {
    Bytes payload = forge_fixture::CompressibleBytes(3 * 4000, 11);
    EntryPlan e = Entry("part.bin", payload, Packing::Lzo1x);
    e.data.blockLength = 4000;
    Forge forge = OneEntry(e);
    const auto &layout = forge.entries[0];
    // The size table starts 17 bytes into the container and holds four bytes for a block, the
    // unpacked size before the packed one. The third block's unpacked size is therefore at 17 + 2
    // * 4, which is only right if there are three blocks.
    ASSERT_EQ(layout.dataUnpacked.size(), 3u);
    // The third block claims one byte more than it decodes to.
    PutU16(forge.bytes, layout.dataContainerAt + 17 + 8, 4001);
    Load(forge.bytes);
    EXPECT_FALSE(Extract(0));
    EXPECT_EQ(g_log, (std::vector<std::string>{"Extracting part.bin",
                                               "! Error during decoding, did not get expected amount of data back!"}));
    // Two good blocks were decoded before the third failed, yet no partial file may remain.
    EXPECT_TRUE(FilesIn(work.Path()).empty());
}

TEST_F(ArchiveExtract, DecompressorCodesAreLogged) {
    Bytes payload = forge_fixture::CompressibleBytes(4000, 12);
    Forge forge = OneEntry(Entry("cut.bin", payload, Packing::Lzo1x));
    // The first block's packed size sits two bytes into the size table, after its unpacked size.
    // Lowering it by 20 hides the end of the packed stream from the decompressor.
    const auto &layout = forge.entries[0];
    // The packed bytes end early: the decompressor runs out of input.
    PutU16(forge.bytes, layout.dataContainerAt + 17 + 2, uint16_t(layout.dataPacked[0] - 20));
    Load(forge.bytes);
    EXPECT_FALSE(Extract(0));
    // The decompressor's own code is logged first, then the general line about the length.
    EXPECT_EQ(g_log, (std::vector<std::string>{"Extracting cut.bin", "- Returned LZO_E_INPUT_OVERRUN!",
                                               "! Error during decoding, did not get expected amount of data back!"}));
}

TEST_F(ArchiveExtract, UnknownCompressionFailsTheExtraction) {
    Bytes payload = forge_fixture::CompressibleBytes(3000, 4);
    EntryPlan e = Entry("odd.bin", payload, Packing::Lzo1x);
    e.data.compressionId = 3;
    Load(OneEntry(e).bytes);
    EXPECT_FALSE(Extract(0));
    EXPECT_EQ(g_log, (std::vector<std::string>{"Extracting odd.bin", "! Unknown data compression."}));
    EXPECT_TRUE(FilesIn(work.Path()).empty());
}

TEST_F(ArchiveExtract, OneBlockTakesTheEntrySizeWhenItIsSmaller) {
    // The one stored block says 500 packed bytes, the entry only 480: 480 bytes are read and, no
    // longer equal to the unpacked size, decompressed.
    Bytes payload = forge_fixture::NoiseBytes(500, 8);
    EntryPlan e = Entry("quirk.bin", payload);
    e.data.compressionId = 1;
    // This field and the table's size are lowered together. If they differed, the file size check
    // would stop the extraction before any block was read.
    e.payloadSizeField = 480;
    e.tableDataSize = 480;
    Load(OneEntry(e).bytes);
    EXPECT_FALSE(Extract(0));
    // Only the last line is compared, since a decompressor fed with noise may log a code of its
    // own before it.
    EXPECT_EQ(g_log.back(), "! Error during decoding, did not get expected amount of data back!");

    // With the real size nothing changes.
    Load(OneEntry(Entry("plain.bin", payload)).bytes);
    EXPECT_TRUE(Extract(0));
    EXPECT_EQ(Output("plain.bin"), payload);
}

TEST_F(ArchiveExtract, DumpCopiesFromOffset391) {
    // Pairs of entry size and bytes copied. Sizes 392 and 2047 get 2048 bytes on top (392 + 2048 =
    // 2440), while 300, 391 and 2048 are copied as they are.
    const std::pair<uint32_t, uint64_t> cases[] = {{300, 300}, {391, 391}, {392, 2440}, {2047, 4095}, {2048, 2048}};
    for (const auto &[datasize, length] : cases) {
        EntryPlan e = Entry("dump.bin", forge_fixture::NoiseBytes(3000, 1));
        e.payloadSizeField = datasize;
        e.tableDataSize = datasize;
        // Room behind the entry, so that even the longest copy, 4095 bytes from offset 391, ends
        // inside the archive and logs no warning.
        e.slackPages = 2;
        Forge forge = OneEntry(e);
        Load(forge.bytes);
        EXPECT_TRUE(Extract(0, true)) << datasize;
        EXPECT_EQ(g_log, (std::vector<std::string>{"Extracting dump.bin"})) << datasize;
        const uint64_t from = forge.entries[0].dataoffset + 391;
        EXPECT_EQ(Output("dump.bin"), Bytes(forge.bytes.begin() + from, forge.bytes.begin() + from + length))
            << datasize;
        // The loaded index is unchanged, so a second extraction still passes its checks.
        VorlenBeginRun(nullptr, nullptr);
        EXPECT_TRUE(Extract(0, true)) << datasize;
        // The longer copy length must not be stored back: with 2440 in place of 392 the entry
        // would no longer match the size in its header.
        EXPECT_EQ(irvane::CurrentArchive.entries[0].datasize, datasize);
    }
}

TEST_F(ArchiveExtract, DumpStopsAtTheArchiveEnd) {
    EntryPlan e = Entry("tail.bin", Bytes(100, 3));
    e.payloadSizeField = 1000;
    e.tableDataSize = 1000;
    Forge forge = OneEntry(e);
    const uint64_t from = forge.entries[0].dataoffset + 391;
    // The file now ends exactly 1500 bytes after the start of the copy, whatever padding the
    // builder had added.
    forge.bytes.resize(from + 1500); // 3048 bytes wanted
    Load(forge.bytes);
    // A dump cut short by the archive's end still succeeds, with a "- " line and the bytes that
    // exist. Decoding fails in the same situation.
    EXPECT_TRUE(Extract(0, true));
    ASSERT_EQ(g_log.size(), 2u);
    EXPECT_EQ(g_log[1].substr(0, 2), "- ");
    EXPECT_EQ(Output("tail.bin"), Bytes(forge.bytes.begin() + from, forge.bytes.end()));
}

TEST_F(ArchiveExtract, NamesLandInTheWorkingFolder) {
    ArchivePlan plan;
    // Slash, backslash and colon all end a folder part, so only what follows the last one is used.
    // For ".." and "x/." no usable name is left, and the archive's stem with the four-digit index
    // stands in: entry 3 becomes example0003.
    for (const char *name : {"a\\b.bin", "dir/c.bin", "C:d.bin", "..", "x/.", "../../e.bin"})
        plan.entries.push_back(Entry(name, Bytes(10, 4)));
    Load(BuildForge(plan).bytes);
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_TRUE(Extract(i)) << i;
    EXPECT_EQ(FilesIn(work.Path()),
              (std::vector<std::string>{"b.bin", "c.bin", "d.bin", "e.bin", "example0003", "example0004"}));
    EXPECT_TRUE(FilesIn(source.Path()) == std::vector<std::string>{"example.forge"});
}

// Every entry is written, under a name Windows holds too, and each renamed one is said.
TEST_F(ArchiveExtract, NamesWindowsCannotHoldGetSafeNames) {
    // The underscore goes behind a reserved device name but before its extension, replaces a
    // forbidden character one for one, and replaces a dot or space at the end. The byte 0xEB is
    // turned into its two UTF-8 bytes.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"CON", "CON_"},
        {"NUL.data", "NUL_.data"},
        {"AUX", "AUX_"},
        {"LPT1", "LPT1_"},
        {"com1.txt", "com1_.txt"},
        {"a?b*.data", "a_b_.data"},
        {"x<y>|z", "x_y__z"},
        {"dot.", "dot_"},
        {"space ", "space_"},
        {"T\xEBxture.data", "T\xC3\xABxture.data"},
        {"Last.data", "Last.data"},
    };
    ArchivePlan plan;
    // The fill byte is the entry's index, so the content check below shows that each output came
    // from its own entry.
    for (const auto &n : names)
        plan.entries.push_back(Entry(n.first, Bytes(10, static_cast<uint8_t>(plan.entries.size()))));
    Load(BuildForge(plan).bytes);
    std::vector<std::string> expected;
    for (int32_t i = 0; i < static_cast<int32_t>(names.size()); ++i) {
        g_log.clear();
        EXPECT_TRUE(Extract(i)) << names[i].first;
        EXPECT_EQ(std::string(VorlenLastError()), "");
        // The entry with byte 0xEB changes only in encoding, so no rename line is expected for it.
        const bool renamed = names[i].first != names[i].second && names[i].first[1] != '\xEB';
        const std::string line = "- " + names[i].first + " is written as " + names[i].second;
        EXPECT_EQ(std::count_if(g_log.begin(), g_log.end(), [&](const std::string &l) { return l.starts_with(line); }),
                  renamed ? 1 : 0)
            << names[i].first;
        // The UTF-8 name as the system holds it, not through the 8-bit code page of std::filesystem.
        const std::string &safe = names[i].second;
        EXPECT_EQ(ReadFile(work.Path() / std::u8string(safe.begin(), safe.end())), Bytes(10, static_cast<uint8_t>(i)));
        expected.push_back(safe);
    }
    // The folder is listed as a whole to prove that no extra file appeared beside the expected
    // ones.
    std::vector<std::string> found;
    for (const auto &e : std::filesystem::directory_iterator(work.Path())) {
        const std::u8string name = e.path().filename().u8string();
        found.emplace_back(name.begin(), name.end());
    }
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
}

TEST_F(ArchiveExtract, IndexesOutsideTheArchiveAreRefused) {
    Load(OneEntry(Entry("one.bin", Bytes(10, 4))).bytes);
    for (int32_t index : {1, -1, 1 << 30}) {
        g_log.clear();
        EXPECT_FALSE(Extract(index)) << index;
        // Exactly one line: the refusal comes before the usual "Extracting" line.
        ASSERT_EQ(g_log.size(), 1u);
        EXPECT_EQ(g_log[0].substr(0, 2), "! ");
    }
}

TEST_F(ArchiveExtract, ArchiveGoneIsAnUnexpectedFailure) {
    Load(OneEntry(Entry("one.bin", Bytes(10, 4))).bytes);
    // The index is already in memory, but the data is read from the file at extraction, so its
    // removal is noticed only then.
    std::filesystem::remove(path);
    EXPECT_FALSE(Extract(0));
    EXPECT_NE(std::string(VorlenLastError()), "");
}

TEST_F(ArchiveExtract, BlockSizesPastTheEndFailCleanly) {
    Bytes payload = forge_fixture::NoiseBytes(40000, 2);
    Forge forge = OneEntry(Entry("big.bin", payload));
    const uint64_t head = forge.entries[0].dataContainerAt;
    // At 15 is the block count: 65535 blocks would need 262140 bytes of sizes alone, more than the
    // file has. At 17 + 4 are the second block's two sizes.
    const std::pair<uint64_t, std::vector<std::string>> cases[] = {
        {head + 15, {"! Damaged archive: the entry's data container runs past the end of the file."}},
        // The first block was written before the second one failed; the file is dropped whole.
        {head + 17 + 4, {"! Block data runs past the end of the archive."}},
    };
    for (const auto &[at, lines] : cases) {
        Bytes bytes = forge.bytes;
        PutU16(bytes, at, 0xFFFF);
        // Both sizes of the second block become 65535. Being equal they mark it as stored, so the
        // read itself runs past the end; unequal ones would bring in the decompressor. For the
        // block count the next word is left alone.
        if (at != head + 15) PutU16(bytes, at + 2, 0xFFFF);
        Load(bytes);
        EXPECT_FALSE(Extract(0)) << lines[0];
        std::vector<std::string> expected{"Extracting big.bin"};
        expected.insert(expected.end(), lines.begin(), lines.end());
        EXPECT_EQ(g_log, expected);
        EXPECT_TRUE(FilesIn(work.Path()).empty()) << lines[0];
    }
}

TEST_F(ArchiveExtract, EveryPrefixOfAnArchiveFailsCleanly) {
    ArchivePlan plan;
    plan.entries = {Entry("one.bin", forge_fixture::CompressibleBytes(1500, 1), Packing::Lzo1x),
                    Entry("two.bin", forge_fixture::CompressibleBytes(900, 2), Packing::Lzo2a)};
    Forge forge = BuildForge(plan);
    const Bytes payloads[] = {plan.entries[0].data.content, plan.entries[1].data.content};
    std::string prefix = source / "prefix.forge";
    WriteFile(prefix, forge.bytes);
    // The first round already cuts one byte and the last leaves an empty file. Going downwards
    // lets one file be shortened in place rather than written anew.
    for (uint64_t size = forge.bytes.size(); size-- > 0;) {
        std::filesystem::resize_file(prefix, size);
        g_log.clear();
        ItemCallback cb = &testing_support::IgnoreLine;
        // The result is ignored because a short prefix may well fail to load. What counts is that
        // neither this nor the extractions after it end in an unexpected failure.
        VorlenLoad(prefix.c_str(), &cb, 1);
        ASSERT_STREQ(VorlenLastError(), "") << size;
        for (int32_t i = 0; i < 2; ++i) {
            for (bool dump : {false, true}) {
                g_log.clear();
                // An output left by an earlier round would otherwise pass for this round's result.
                std::filesystem::remove(work.Path() / (i == 0 ? "one.bin" : "two.bin"));
                bool ok = VorlenExtract(i, dump) != 0;
                ASSERT_STREQ(VorlenLastError(), "") << size;
                // When the cut prefix did not give both entries, no extraction from it may claim
                // success.
                if (irvane::CurrentArchive.entries.size() != 2) {
                    ASSERT_FALSE(ok);
                    continue;
                }
                // A cut behind the blocks an entry needs does no harm, so success is allowed, but
                // only with the complete payload.
                if (ok && !dump) {
                    ASSERT_EQ(Output(i == 0 ? "one.bin" : "two.bin"), payloads[i]) << size;
                } else if (!ok || forge.entries[i].dataoffset + 391 + forge.entries[i].datasize > size) {
                    // Failures come here, and so do dumps whose range from offset 391 passes the
                    // cut. Both need a reason after the "Extracting" line, and "Ident failure." is
                    // the one reason without a prefix.
                    ASSERT_GE(g_log.size(), 2u) << size;
                    const std::string &last = g_log.back();
                    ASSERT_TRUE(last.starts_with("! ") || last.starts_with("- ") || last == "Ident failure.")
                        << size << ": " << last;
                }
            }
        }
    }
}

TEST(DecodeBlocks, StopsAtTheEndOfTheSource) {
    // Two stored blocks of 100 bytes, the second one cut short.
    Bytes blocks(4 + 100 + 4 + 50, 7);
    irvane::decoderinfo info;
    info.blockcount = 2;
    // Equal packed and unpacked sizes make both blocks stored. In the source four bytes precede
    // each block's data, so the second has only 50 of its 100 bytes.
    info.unpackedsizes = {100, 100};
    info.packedsizes = {100, 100};
    irvane::SpanReader in(blocks);
    irvane::MemoryWriter out;
    irvane::CollectingDiagnostics log;
    EXPECT_FALSE(irvane::DecodeBlocks(in, out, info, 2, log));
    EXPECT_EQ(log.lines, std::vector<std::string>{"! Block data runs past the end of the archive."});
    // The first block stays in the writer and nothing of the second is added. Dropping partial
    // output is left to the caller.
    EXPECT_EQ(out.Bytes().size(), 100u);
}
