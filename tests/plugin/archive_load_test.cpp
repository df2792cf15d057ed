// Loading a forge archive's index, the entry information, and the size and time texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "archive/archive_state.h"
#include "session/archive_session.h"
#include "archive/forge_ops.h"
#include "archive/size_format.h"
#include "forge_builder.h"
#include "plugin_log.h"
#include "test_files.h"
#include "vorlen_plugin.h"

using forge_fixture::ArchivePlan;
using forge_fixture::BuildForge;
using forge_fixture::EntryPlan;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// A reference to the shared log. The fixture empties it before each test, but Load does not, so a
// test that loads twice has to clear it in between.
std::vector<std::string> &g_log = testing_support::PluginLog();
// The item callback is a plain function pointer with no context argument, so its lines have to be
// gathered in a variable of the file.
std::vector<std::string> g_items;
void CollectItem(const char *line) { g_items.emplace_back(line); }

// Write puts an archive into the test's own folder and returns its path, Load hands that path to
// the plug-in. The lines for the host land in g_items, the messages in g_log, and the parsed index
// in CurrentArchive, where the tests read it directly. Load returns the outcome instead of
// asserting it, since many tests want a refusal.
class ArchiveLoad : public testing::Test {
protected:
    void SetUp() override {
        testing_support::StartPlugin();
        g_log.clear();
        g_items.clear();
    }
    std::string Write(const std::string &name, const forge_fixture::Bytes &bytes) {
        WriteFile(dir / name, bytes);
        return dir / name;
    }
    bool Load(const std::string &path, bool expanded = false) {
        // The items belong to the latest load alone, so an empty list after a refusal means that
        // nothing was reported.
        g_items.clear();
        ItemCallback cb = &CollectItem;
        return VorlenLoad(path.c_str(), &cb, expanded ? 1 : 0) != 0;
    }
    TempDir dir;
};

EntryPlan Entry(std::string name, uint32_t unixtime = 0, size_t payload = 100) {
    EntryPlan e;
    e.name = std::move(name);
    e.unixtime = unixtime;
    e.data.content = forge_fixture::NoiseBytes(payload, 7);
    return e;
}

} // namespace

TEST_F(ArchiveLoad, ReadsTablesAndReportsOneItemPerEntry) {
    ArchivePlan plan;
    // The gaps push the descriptor and the entry table away from what precedes them, so a loader
    // that assumed adjacency instead of following the stored offsets would read the wrong bytes.
    plan.descriptorGap = 30;
    plan.entryTableGap = 8;
    plan.entries = {Entry("first.bin", 10), Entry("second.bin", 20), Entry("third.bin", 30)};
    plan.entries[1].thirdword = 0x33;
    plan.entries[1].quadword = 0x1122334455667788ull;
    auto forge = BuildForge(plan);
    std::string path = Write("example.forge", forge.bytes);
    ASSERT_TRUE(Load(path));
    EXPECT_EQ(g_log, (std::vector<std::string>{"Opening " + path, "+ Number of files: 3"}));
    EXPECT_EQ(g_items, (std::vector<std::string>{"first.bin", "second.bin", "third.bin"}));
    const irvane::scimitar &a = irvane::CurrentArchive;
    EXPECT_EQ(a.archivepath, path);
    EXPECT_EQ(a.filecount, 3u);
    // The directory, which begins with the file count, starts at byte 1046.
    EXPECT_EQ(a.headerwords[1], 1046u);
    EXPECT_EQ(a.descriptoroffset, forge.descriptorOffset);
    EXPECT_EQ(a.entrytableoffset, forge.entryTableOffset);
    EXPECT_EQ(a.recordtableoffset, forge.recordTableOffset);
    EXPECT_EQ(a.descriptorword, 0xE5000028u);
    ASSERT_EQ(a.entries.size(), 3u);
    ASSERT_EQ(a.records.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(a.entries[i].dataoffset, forge.entries[i].dataoffset);
        EXPECT_EQ(a.entries[i].datasize, forge.entries[i].datasize);
        // An entry's size is stored twice, in the entry table and in its record, and both copies
        // have to arrive.
        EXPECT_EQ(a.records[i].packedsize, forge.entries[i].datasize);
        EXPECT_EQ(a.records[i].unixtime, 10 * (i + 1));
    }
    EXPECT_EQ(a.entries[1].thirdword, 0x33u);
    EXPECT_EQ(a.records[1].quadword, 0x1122334455667788ull);
    // The records form a chain by entry number, with -1 at both ends: the first has no previous
    // one, the last no next.
    EXPECT_EQ(a.records[0].previous, -1);
    EXPECT_EQ(a.records[1].next, 2);
    EXPECT_EQ(a.records[2].next, -1);
    EXPECT_EQ(a.records[1].tailwords[3], 0xF0000013u);
    // Times are kept in days, with 25569 for Unix time 0. Ten seconds add 10 / 86400 of a day.
    EXPECT_DOUBLE_EQ(a.records[0].time, 25569.0 + 10 / 86400.0);
}

TEST_F(ArchiveLoad, ExpandedLinesCarryTheByteSize) {
    ArchivePlan plan;
    plan.entries = {Entry("a.bin"), Entry(std::string(128, 'n'))};
    // Loading takes the size from the table without comparing it with the container, so a made-up
    // value is enough to steer the text: 1560 / 1024 = 1.523 becomes 1.52 KB.
    plan.entries[0].tableDataSize = 532;
    plan.entries[1].tableDataSize = 1560;
    ASSERT_TRUE(Load(Write("x.forge", BuildForge(plan).bytes), true));
    EXPECT_EQ(g_items,
              (std::vector<std::string>{"a.bin        (532 bytes)", std::string(128, 'n') + "        (1.52 KB)"}));
    ASSERT_TRUE(Load(Write("x.forge", BuildForge(plan).bytes), false));
    EXPECT_EQ(g_items[1], std::string(128, 'n'));
}

TEST_F(ArchiveLoad, EmptyNamesGetTheArchiveStemAndTheEntryNumber) {
    ArchivePlan plan;
    plan.entries.resize(256);
    // The named entry still uses up number 3: the number is the entry's index, not a count of the
    // nameless ones. It is written in uppercase hexadecimal, so entry 10 ends in 000A.
    plan.entries[3].name = "named";
    auto bytes = BuildForge(plan).bytes;
    ASSERT_TRUE(Load(Write("example.forge", bytes)));
    ASSERT_EQ(g_items.size(), 256u);
    EXPECT_EQ(g_items[0], "example0000");
    EXPECT_EQ(g_items[3], "named");
    EXPECT_EQ(g_items[10], "example000A");
    EXPECT_EQ(g_items[255], "example00FF");
    // The made-up name is stored in the record, not just reported, so extraction and information
    // see the same one.
    EXPECT_EQ(irvane::CurrentArchive.records[255].name, "example00FF");

    ASSERT_TRUE(Load(Write("example", bytes)));
    EXPECT_EQ(g_items[1], "example0001");
    // Only the last extension is cut off.
    ASSERT_TRUE(Load(Write("two.dots.forge", bytes)));
    EXPECT_EQ(g_items[1], "two.dots0001");
    // Four digits are a minimum, not a limit: 65536 is 10000 in hexadecimal and takes five. Both
    // kinds of slash end the folder part.
    EXPECT_EQ(irvane::GeneratedEntryName("/g/example.forge", 65536), "example10000");
    EXPECT_EQ(irvane::GeneratedEntryName("C:\\g\\example.forge", 0xFFFFFFFF), "exampleFFFFFFFF");
}

TEST_F(ArchiveLoad, MagicDecidesAndOnlyItsNineBytes) {
    ArchivePlan plan;
    plan.entries = {Entry("keep.bin")};
    auto good = BuildForge(plan).bytes;
    // A good archive is loaded first to show what a refused one leaves in place.
    ASSERT_TRUE(Load(Write("good.forge", good)));

    auto noNul = good;
    noNul[8] = 'X';
    std::string bad = Write("bad.forge", noNul);
    g_log.clear();
    EXPECT_FALSE(Load(bad));
    // The line about opening is missing: it is logged only after the magic has been accepted.
    EXPECT_EQ(g_log, (std::vector<std::string>{"- Not a Prince of Persia forge file!"}));
    EXPECT_TRUE(g_items.empty());
    // After a refused magic the path already names the new file while the entries are still those
    // of the previous archive. Code that uses both has to go by the result of the load.
    EXPECT_EQ(irvane::CurrentArchive.archivepath, bad);
    ASSERT_EQ(irvane::CurrentArchive.records.size(), 1u); // the previous archive's entries stay
    EXPECT_EQ(irvane::CurrentArchive.records[0].name, "keep.bin");

    auto no1A = good;
    no1A[9] = 0x1B; // the host's tag would not match, the load itself does not care
    EXPECT_TRUE(Load(Write("no1a.forge", no1A)));
    EXPECT_EQ(g_items, (std::vector<std::string>{"keep.bin"}));
}

TEST_F(ArchiveLoad, NoEntries) {
    ASSERT_TRUE(Load(Write("empty.forge", BuildForge(ArchivePlan{}).bytes)));
    EXPECT_EQ(g_log.back(), "+ Number of files: 0");
    EXPECT_TRUE(g_items.empty());
    EXPECT_TRUE(irvane::CurrentArchive.entries.empty());
    EXPECT_TRUE(irvane::CurrentArchive.records.empty());
}

TEST_F(ArchiveLoad, CountsAndOffsetsBeyondTheFileAreRefused) {
    ArchivePlan plan;
    plan.entries = {Entry("a.bin"), Entry("b.bin")};
    auto forge = BuildForge(plan);
    struct Case {
        const char *what;
        uint64_t at;
        uint32_t value;
        const char *count; // the count line, when the directory could be read
    };
    // The count is logged as a signed number, hence -1 for 0xFFFFFFFF. The last case starts inside
    // the file, 300 bytes before its end, but two records of 188 bytes need 376, so checking the
    // start of a table is not enough. A null count leaves that line unchecked.
    const Case cases[] = {
        {"count too large", 1046, 0xFFFFFFFF, "+ Number of files: -1"},
        {"count just too large", 1046, 0x00100000, "+ Number of files: 1048576"},
        {"directory past the end", 13, 0x7FFFFFF0, nullptr},
        {"descriptor past the end", 1046 + 32, 0xFFFFFFF0, nullptr},
        {"entry table past the end", forge.descriptorOffset + 8, 0xFFFFFFF0, "+ Number of files: 2"},
        {"record table past the end", forge.descriptorOffset + 32, uint32_t(forge.bytes.size() - 300),
         "+ Number of files: 2"},
    };
    for (const Case &c : cases) {
        auto bytes = forge.bytes;
        forge_fixture::PutU32(bytes, c.at, c.value);
        g_log.clear();
        EXPECT_FALSE(Load(Write("d.forge", bytes))) << c.what;
        EXPECT_STREQ(VorlenLastError(), "") << c.what;
        EXPECT_TRUE(g_items.empty()) << c.what;
        ASSERT_FALSE(g_log.empty());
        EXPECT_EQ(g_log.back().substr(0, 2), "! ") << c.what;
        if (c.count) EXPECT_EQ(g_log[1], c.count) << c.what;
        // Unlike a wrong magic, a failure from here on leaves no entries at all, so asking for
        // entry 0 afterwards is refused too.
        EXPECT_TRUE(irvane::CurrentArchive.entries.empty()) << c.what;
        EXPECT_EQ(VorlenFileInfo(0, 0), 0) << c.what;
    }
}

TEST_F(ArchiveLoad, MissingFileIsAnUnexpectedFailure) {
    EXPECT_FALSE(Load(dir / "missing.forge"));
    EXPECT_NE(std::string(VorlenLastError()), "");
    // A null path, here with a null callback as well, is reported through the error text like a
    // file that cannot be opened.
    ItemCallback none = nullptr;
    EXPECT_EQ(VorlenLoad(nullptr, &none, 0), 0);
    EXPECT_NE(std::string(VorlenLastError()), "");
}

TEST_F(ArchiveLoad, FileInfoLogsThreeLinesFromTheLoadedIndex) {
    ArchivePlan plan;
    plan.entries = {Entry("a.bin", 0), Entry("b.bin", 86400 + 3661)};
    // 1263616 is 1234 * 1024, so rounding plays no part here.
    plan.entries[1].tableDataSize = 1263616;
    std::string path = Write("info.forge", BuildForge(plan).bytes);
    ASSERT_TRUE(Load(path));
    std::filesystem::remove(path); // the information never reopens the archive
    g_log.clear();
    EXPECT_EQ(VorlenFileInfo(1, 0), 1);
    ASSERT_EQ(g_log.size(), 3u);
    EXPECT_EQ(g_log[0], "Filename: b.bin");
    EXPECT_EQ(g_log[1], "Packed size : 1,234 KB");
    // One day and 3661 seconds after time 0: 25569 + 1, plus the fraction of a day. The expected
    // text comes from the same function, so the value is tested here and not the date format.
    EXPECT_EQ(g_log[2], "Time : " + irvane::DateTimeText(25570.0 + 3661 / 86400.0));
    g_log.clear();
    // Index 2 is the first past the end. The two refusals log one line each.
    EXPECT_EQ(VorlenFileInfo(2, 0), 0);
    EXPECT_EQ(VorlenFileInfo(-1, 0), 0);
    ASSERT_EQ(g_log.size(), 2u);
    EXPECT_EQ(g_log[0].substr(0, 2), "! ");
}

TEST(SizeText, ByteSizes) {
    // The text has three significant digits and is cut, not rounded: 2047 bytes are 1.999 KB and
    // show as 1.99. At 1000 of a unit the next one takes over, so 1023999 gives 999 KB and 1024000
    // gives 0.97 MB.
    const std::pair<uint64_t, const char *> cases[] = {
        {0, "0 bytes"},
        {532, "532 bytes"},
        {1023, "1023 bytes"},
        {1024, "1.00 KB"},
        {1560, "1.52 KB"},
        {2047, "1.99 KB"},
        {15565, "15.2 KB"},
        {155000, "151 KB"},
        {1023999, "999 KB"},
        {1024000, "0.97 MB"},
        {1048576, "1.00 MB"},
        {uint64_t{5} << 30, "5.00 GB"},
        {0xFFFFFFFF, "3.99 GB"},
        {uint64_t(1) << 62, "4.00 EB"},
        {~uint64_t(0), "15.9 EB"},
    };
    for (const auto &[bytes, text] : cases)
        EXPECT_EQ(irvane::ByteSizeText(bytes), text) << bytes;
}

TEST(SizeText, KiloByteSizesRoundUpAndGroupDigits) {
    // A started kilobyte counts as a whole one, while 0 stays 0. The largest 32-bit size needs
    // wider arithmetic: rounding it up to 4,194,304 KB passes through a value that 32 bits cannot
    // hold.
    const std::pair<uint64_t, const char *> cases[] = {
        {0, "0 KB"},
        {1, "1 KB"},
        {1024, "1 KB"},
        {1025, "2 KB"},
        {1023 * 1024, "1,023 KB"},
        {1263616, "1,234 KB"},
        {0xFFFFFFFF, "4,194,304 KB"},
    };
    for (const auto &[bytes, text] : cases)
        EXPECT_EQ(irvane::KiloByteSizeText(bytes), text) << bytes;
}
