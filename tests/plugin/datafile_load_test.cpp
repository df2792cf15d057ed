// Listing datafiles: head record rules, names, extension blocks, trailing bytes, damaged records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "busy/busy_indicator.h"
#include "datafile/datafile_ops.h"
#include "datafile_builder.h"
#include "plugin_log.h"
#include "session/datafile_session.h"
#include "test_files.h"
#include "vorlen_plugin.h"

using fixtures::Bytes;
using fixtures::DatafileBytes;
using fixtures::DataRecord;
using fixtures::RecordBytes;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Builds datafiles in memory, writes them to a temporary folder, lists them through the plug-in's
// load call and compares what came back. A listing leaves three traces: the lines handed to the
// callback, the lines logged, and the items in irvane::CurrentDatafile, whose offsets show where
// each record was taken to begin. The callback is a plain function, so its lines go into a global,
// and Load clears both globals before each listing. CurrentDatafile is not reset between loads,
// which the test of a rejected head relies on. The last test drives the stream readers directly.
std::vector<std::string> &g_log = testing_support::PluginLog();
std::vector<std::string> g_items;
void CollectItem(const char *line) { g_items.emplace_back(line); }

class DataLoad : public ::testing::Test {
protected:
    void SetUp() override { testing_support::StartPlugin(); }

    // Writes the bytes as a datafile and lists it.
    void Load(const Bytes &bytes, bool expanded = false) {
        path = dir / "Rock.data";
        WriteFile(path, bytes);
        g_log.clear();
        g_items.clear();
        ItemCallback callback = &CollectItem;
        VorlenDataLoad(path.c_str(), &callback, expanded ? 1 : 0);
        // Damaged content is reported through log lines and leaves the last error empty, even when
        // the head is rejected. A file that cannot be opened does set it, so the missing-file test
        // calls the plug-in itself instead of using this helper.
        EXPECT_STREQ(VorlenLastError(), "");
    }

    // Start of each listed record in the file. A name or extension block consumed a byte short or
    // long would shift the later values, so comparing them checks the whole record layout.
    std::vector<int64_t> Offsets() const {
        std::vector<int64_t> out;
        for (const auto &item : irvane::CurrentDatafile.items)
            out.push_back(item.offset);
        return out;
    }

    bool Logged(const std::string &line) const { return std::find(g_log.begin(), g_log.end(), line) != g_log.end(); }

    TempDir dir;
    std::string path;
};

// The 28-byte record: type 0x6E3C9C6F, size 12, a three-letter name, marker 0, id 1, 4 payload bytes.
DataRecord Small(std::string name = "abc") {
    // The bytes add up as 4 type + 4 size + 4 name length + 3 name + 1 marker + 4 id + 4 repeated
    // type + 4 payload = 28. The size field counts from the id on, 4 + 4 + 4 = 12, so a longer
    // name lengthens the record but not that field.
    return DataRecord{.typeId = 0x6E3C9C6F, .name = std::move(name), .id = 1, .payload = {1, 2, 3, 4}};
}

DataRecord Item(uint32_t typeId, std::string name, uint32_t id, size_t payload = 6) {
    return DataRecord{.typeId = typeId, .name = std::move(name), .id = id, .payload = Bytes(payload, 0x5A)};
}

} // namespace

// With nothing after the head, the head doubles as the single item, at offset 0.
TEST_F(DataLoad, SingleRecordIsItsOwnOnlyItem) {
    Bytes file = RecordBytes(Small());
    ASSERT_EQ(file.size(), 28u);
    Load(file);
    EXPECT_EQ(g_items, (std::vector<std::string>{"abc"}));
    EXPECT_EQ(Offsets(), (std::vector<int64_t>{0}));
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"Opening " + path, "Found data file: abc, working...", "1 items found."}));
    EXPECT_EQ(irvane::CurrentDatafile.path, path);
}

TEST_F(DataLoad, RecordsAfterTheHeadAreTheItems) {
    Load(DatafileBytes(Small("hed"), {Small("two")}));
    EXPECT_EQ(g_items, (std::vector<std::string>{"two"}));
    EXPECT_EQ(Offsets(), (std::vector<int64_t>{28}));

    Bytes head = RecordBytes(fixtures::HeadRecord());
    // The expanded form puts the id as eight hexadecimal digits before the name and a type label
    // after it; a type without a label shows its number. Odd has no payload, so its size is 8, the
    // smallest that is still accepted.
    Load(DatafileBytes(fixtures::HeadRecord(), {Item(0xA2B7E917, "Rock", 0x00ABCDEF), Item(0x2CD00478, "Root", 2),
                                                Item(0x12345678, "Odd", 0xFFFFFFFF, 0)}),
         true);
    EXPECT_EQ(g_items, (std::vector<std::string>{"00ABCDEF - Rock - Texture data", "00000002 - Root - unknown 2CD00478",
                                                 "FFFFFFFF - Odd - unknown 12345678"}));
    ASSERT_EQ(Offsets().size(), 3u);
    EXPECT_EQ(Offsets()[0], static_cast<int64_t>(head.size()));
    EXPECT_TRUE(Logged("3 items found."));
}

// Item names are cut to 128 characters, but the reader must still step over the full field, or it
// would look for the next record inside the name.
TEST_F(DataLoad, NamesOfSeveralKiBAreCutWithoutCostingTheirLength) {
    std::string longest(5000, 'L');
    std::string endsEarly(4096, 'E');
    endsEarly[10] = 0; // the rest of the field is ignored
    std::string nulPastTheCut(3000, 'N');
    // This zero lies past the cut, so it changes nothing: 128 letters remain.
    nulPastTheCut[2000] = 0;
    std::string headName(6000, 'H');
    Load(DatafileBytes(Item(0x2CD00478, headName, 9, 0),
                       {Item(0xA2B7E917, longest, 1), Item(0xA2B7E917, endsEarly, 2),
                        Item(0xA2B7E917, nulPastTheCut, 3), Item(0xA2B7E917, "Tail", 4)}),
         true);
    const std::string tex = " - Texture data";
    EXPECT_EQ(g_items, (std::vector<std::string>{
                           "00000001 - " + std::string(128, 'L') + tex, "00000002 - " + std::string(10, 'E') + tex,
                           "00000003 - " + std::string(128, 'N') + tex, "00000004 - Tail" + tex}));
    EXPECT_TRUE(Logged("Found data file: " + headName + ", working...")); // the head's name is kept whole
    EXPECT_EQ(irvane::CurrentDatafile.header.name, headName);
    EXPECT_TRUE(Logged("4 items found."));
    // Each record was found where the previous one ends, so the whole field was consumed.
    std::vector<int64_t> expected;
    int64_t at = static_cast<int64_t>(RecordBytes(Item(0x2CD00478, headName, 9, 0)).size());
    for (const std::string *name : {&longest, &endsEarly, &nulPastTheCut}) {
        expected.push_back(at);
        at += static_cast<int64_t>(RecordBytes(Item(0xA2B7E917, *name, 0)).size());
    }
    expected.push_back(at);
    EXPECT_EQ(Offsets(), expected);
    // The items keep the cut names, not the fields.
    const auto &items = irvane::CurrentDatafile.items;
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].name.view(), std::string(128, 'L'));
    EXPECT_EQ(items[2].name.view(), std::string(128, 'N'));
}

TEST_F(DataLoad, AtMostFiveTrailingBytesAreNeverARecord) {
    for (size_t extra = 0; extra <= 5; ++extra) {
        // Trailing bytes must not turn a lone record into a head with items behind it, which would
        // drop it from the list. So a single record and a pair are both tried at each count.
        Bytes single = RecordBytes(Small());
        single.insert(single.end(), extra, 0x77);
        Load(single);
        EXPECT_EQ(Offsets(), (std::vector<int64_t>{0})) << "single record, " << extra << " trailing bytes";

        Bytes two = DatafileBytes(Small("hed"), {Small("two")});
        two.insert(two.end(), extra, 0x77);
        Load(two);
        EXPECT_EQ(Offsets(), (std::vector<int64_t>{28})) << "head record, " << extra << " trailing bytes";
    }
    // Six bytes are read as a record, which does not fit and is not listed.
    Bytes six = DatafileBytes(Small("hed"), {Small("two")});
    // The pair ends at 28 + 28 = 56, which is where the six bytes start and the offset the log
    // names.
    six.insert(six.end(), 6, 0x77);
    Load(six);
    EXPECT_EQ(Offsets(), (std::vector<int64_t>{28}));
    EXPECT_TRUE(Logged("- The record at offset 56 runs past the end of the file; the listing stops before it."));
}

TEST_F(DataLoad, NamesAreReadToTheirFieldLength) {
    std::string longName(200, 'n');
    longName[0] = 'L';
    DataRecord zeroInside = Small("abc");
    // A zero inside the field ends the name but not the reading, a zero at its front gives an
    // empty name, and a field of length 0 gives "Unnamed".
    zeroInside.name = std::string("abc\0xyz", 7);
    DataRecord unnamed = Small("");
    DataRecord empty = Small(std::string("\0zz", 3));
    Load(DatafileBytes(Small(longName), {zeroInside, unnamed, empty, Small(longName)}));
    EXPECT_EQ(g_items, (std::vector<std::string>{"abc", "Unnamed", "", longName.substr(0, 128)}));
    EXPECT_TRUE(Logged("Found data file: " + longName + ", working..."));
    // Every record was found at its true offset, so each name field was consumed whole.
    EXPECT_EQ(Offsets(), (std::vector<int64_t>{225, 225 + 32, 257 + 25, 282 + 28}));
    for (const auto &item : irvane::CurrentDatafile.items)
        EXPECT_EQ(item.id, 1u);
}

TEST_F(DataLoad, ExtensionBlockIsSkippedBeforeTheId) {
    DataRecord extended = Item(0x0984415E, "Env", 0x0BADF00D);
    // A marker of 1 announces an extension block in front of the id. Without the skip, the id
    // would be filled from the block instead of showing 0BADF00D.
    extended.marker = 1;
    extended.extensionCount = 2;
    Load(DatafileBytes(fixtures::HeadRecord(), {extended, Item(0x0984415E, "After", 7)}), true);
    EXPECT_EQ(g_items,
              (std::vector<std::string>{"0BADF00D - Env - Env/Light/Camera?", "00000007 - After - Env/Light/Camera?"}));
    EXPECT_EQ(Offsets()[1] - Offsets()[0], static_cast<int64_t>(RecordBytes(extended).size()));
}

TEST_F(DataLoad, HeadWithoutMarkerTakesTheByteAsItsId) {
    DataRecord head = fixtures::HeadRecord();
    // The byte after the name is now 0x11, the low byte of the id. It has to count as part of the
    // id; taking it for a marker would shift the id and the start of the next record.
    head.omitMarker = true;
    head.id = 0x44332211;
    Load(DatafileBytes(head, {Small("two")}));
    EXPECT_EQ(irvane::CurrentDatafile.header.id, 0x44332211u);
    EXPECT_EQ(g_items, (std::vector<std::string>{"two"}));
    EXPECT_EQ(Offsets(), (std::vector<int64_t>{static_cast<int64_t>(RecordBytes(head).size())}));
}

TEST_F(DataLoad, RejectedHeadKeepsThePreviousItems) {
    Load(DatafileBytes(fixtures::HeadRecord(), {Small("one"), Small("two")}));
    ASSERT_EQ(irvane::CurrentDatafile.items.size(), 2u);

    DataRecord bad = Small();
    // A record stores its type twice, and a head whose two copies differ is rejected.
    bad.repeatedTypeId = 0x2CD00478;
    Load(DatafileBytes(bad, {Small("three")}));
    EXPECT_EQ(g_log, (std::vector<std::string>{"Opening " + path, "Not a valid Scimitar datafile?"}));
    EXPECT_TRUE(g_items.empty());
    // The callback got nothing, yet the two items of the earlier load survive: the current
    // datafile is not given up for a head that fails.
    EXPECT_EQ(irvane::CurrentDatafile.items.size(), 2u);
    EXPECT_EQ(irvane::BusyIndicator, nullptr);

    // Nine bytes hold the type, the size 12 and one byte of the four-byte name length, so the file
    // ends inside a fixed field.
    Load(Bytes{0x6F, 0x9C, 0x3C, 0x6E, 0x0C, 0, 0, 0, 0x40});
    EXPECT_EQ(g_log.back(), "! The head record runs past the end of the file.");
    EXPECT_TRUE(g_items.empty());
}

TEST_F(DataLoad, DamagedRecordsEndTheListingWithALine) {
    DataRecord tooSmall = Small("bad");
    // The size covers the id and the repeated type, 8 bytes together, so 7 cannot hold even those.
    tooSmall.sizeOverride = 7;
    DataRecord longName = Small("bad");
    longName.nameLengthOverride = 0x7FFFFFF0;
    DataRecord hugeExtension = Small("bad");
    hugeExtension.marker = 1;
    hugeExtension.extensionCount = 0xFFFFFFFF;
    hugeExtension.extensionEntriesWritten = 1;
    DataRecord sizeBeyond = Small("big");
    // The fields before the payload are readable here, so the record is still listed, but it is
    // the last one.
    sizeBeyond.sizeOverride = 0xFFFFFFFF;
    struct Case {
        DataRecord second;
        std::vector<std::string> items;
        std::string line;
    };
    const Case cases[] = {
        {tooSmall, {"one"}, "- The record at offset 56 has a size below 8; the listing stops before it."},
        {longName, {"one"}, "- The record at offset 56 runs past the end of the file; the listing stops before it."},
        {hugeExtension,
         {"one"},
         "- The record at offset 56 runs past the end of the file; the listing stops before it."},
        {sizeBeyond, {"one", "big"}, "- The record at offset 56 ends beyond the end of the file."},
    };
    // The intact record "three" is not listed in these cases, because the damaged one before it
    // gives no usable end to continue from.
    for (const auto &c : cases) {
        Load(DatafileBytes(Small("hed"), {Small("one"), c.second, Small("three")}));
        EXPECT_EQ(g_items, c.items) << c.line;
        EXPECT_TRUE(Logged(c.line)) << c.line;
        EXPECT_TRUE(Logged(std::to_string(c.items.size()) + " items found.")) << c.line;
    }
    // A lone record whose size is below 8 lists nothing.
    DataRecord lone = Small();
    lone.sizeOverride = 0;
    Load(RecordBytes(lone));
    EXPECT_TRUE(g_items.empty());
    EXPECT_TRUE(Logged("0 items found."));
}

TEST_F(DataLoad, MissingFileReachesTheHostAsAnError) {
    g_log.clear();
    ItemCallback callback = &CollectItem;
    EXPECT_EQ(VorlenDataLoad((dir / "absent.data").c_str(), &callback, 0), 0);
    EXPECT_NE(std::string(VorlenLastError()), "");
    EXPECT_EQ(irvane::BusyIndicator, nullptr);
}

TEST(DataReaders, NameAndValuesFromTheStream) {
    TempDir dir;
    WriteFile(dir / "n.bin", {'a', 'b', 'c', 0, 'x', 'y', 'z', 0x01, 0x02, 0x03, 0x04, 0x05, 0x06});
    irvane::FileReader in(dir / "n.bin");
    // The length 7 takes in the zero and "xyz", so the stream stands at 7 although the name is
    // "abc". A length of 0 reads nothing.
    EXPECT_EQ(irvane::ReadResourceName(in, 7), "abc");
    EXPECT_EQ(in.Position(), 7u);
    EXPECT_EQ(irvane::ReadResourceName(in, 0), "Unnamed");
    EXPECT_EQ(in.Position(), 7u);
    // Words are little-endian: 01 02 03 04 gives 0x04030201.
    EXPECT_EQ(in.U32(), 0x04030201u);
    EXPECT_EQ(in.U16(), 0x0605u);
    EXPECT_EQ(in.U16(), 0u); // past the end
    EXPECT_TRUE(in.Overran());
}
