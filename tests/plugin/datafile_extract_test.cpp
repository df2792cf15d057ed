// Extracting datafile items: dispatch, raw dumps, texture set dumps, string package text files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "busy/busy_indicator.h"
#include "datafile_builder.h"
#include "plugin_log.h"
#include "session/datafile_session.h"
#include "test_files.h"
#include "vorlen_plugin.h"

using fixtures::Bytes;
using fixtures::DatafileBytes;
using fixtures::DataRecord;
using fixtures::RecordBytes;
using fixtures::StringPackagePayload;
using fixtures::Utf16;
using testing_support::FilesIn;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WorkingFolder;
using testing_support::WriteFile;

namespace {

// A reference to the log shared by all tests, not a copy, so clearing it here clears what the
// plugin's lines are collected in.
std::vector<std::string> &g_log = testing_support::PluginLog();

// Raw dumps carry the type id as their extension, so a kRoot item named Root is expected as
// Root.DA431C16.
constexpr uint32_t kString = 0x6E3C9C6F, kTexture = 0xA2B7E917, kMesh = 0x415D9568, kSet = 0xD70E6670,
                   kSetInfo = 0xAD38BC6A, kEnvMesh = 0x18D5B3F8, kRoot = 0xDA431C16;

// The default payload of six bytes is deliberately small: the converter test counts on it being
// too short for a texture header. Every item gets the same id, so tests tell items apart by index
// and name.
DataRecord Item(uint32_t typeId, std::string name, Bytes payload = Bytes(6, 0x5A)) {
    return DataRecord{.typeId = typeId, .name = std::move(name), .id = 0x100, .payload = std::move(payload)};
}

Bytes Values(std::initializer_list<uint32_t> values) {
    Bytes out;
    for (uint32_t v : values)
        fixtures::PutU32(out, v);
    return out;
}

// Each test writes a datafile into a fresh folder, loads it through the plugin's exported calls
// and extracts items by index, then compares the log and the files written. The datafile lies one
// level above the working folder, so output that belongs beside the datafile can be told from
// output that belongs in the working folder.
class DataExtract : public ::testing::Test {
protected:
    // The comma expression creates the directory before WorkingFolder receives its path; the
    // member initialiser could not hold a separate statement for that.
    DataExtract() : work(dir.Path() / "work"), folder((std::filesystem::create_directory(dir.Path() / "work"), work)) {
        testing_support::StartPlugin();
    }

    // May be called again within a test: the file is overwritten at the same path. The bytes are
    // kept for RecordOf, and the log is cleared last so that a test sees only the lines of its
    // extractions.
    void Load(const Bytes &bytes) {
        file = bytes;
        WriteFile(path, bytes);
        ItemCallback callback = &testing_support::IgnoreLine;
        VorlenDataLoad(path.c_str(), &callback, 0);
        g_log.clear();
    }

    // The checks hold for refused and failed items too: a false result is reported in the log
    // alone, leaves the last error empty and leaves no busy indicator behind.
    bool Extract(int32_t index, bool dump = false) {
        bool result = VorlenDataExtract(index, dump ? 1 : 0) != 0;
        EXPECT_STREQ(VorlenLastError(), "");
        EXPECT_EQ(irvane::BusyIndicator, nullptr);
        return result;
    }

    // The bytes the record of item `index` occupies in the loaded file.
    Bytes RecordOf(size_t index) const {
        // A record runs to the start of the next one, and the last to the end of the file,
        // trailing bytes included. The offsets come from the list the plugin loaded, so this is
        // valid only after Load and for an index within that list.
        const auto &items = irvane::CurrentDatafile.items;
        auto from = static_cast<size_t>(items[index].offset);
        auto to = index + 1 < items.size() ? static_cast<size_t>(items[index + 1].offset) : file.size();
        return Bytes(file.begin() + static_cast<std::ptrdiff_t>(from), file.begin() + static_cast<std::ptrdiff_t>(to));
    }

    Bytes Out(const std::string &name) const { return ReadFile(work / name); }

    // The order of these members matters: work is built from dir, and folder needs both.
    // Destruction runs the other way, so folder goes before the directory it refers to.
    TempDir dir;
    std::filesystem::path work;
    WorkingFolder folder;
    std::string path = dir / "Rock.data";
    Bytes file;
};

} // namespace

// A texture would normally go to its converter; with the dump flag its whole record is copied, not
// just the payload.
TEST_F(DataExtract, DumpModeCopiesTheRecordWhateverItsType) {
    Load(DatafileBytes(fixtures::HeadRecord(), {Item(kTexture, "Rock"), Item(kString, "Words")}));
    EXPECT_TRUE(Extract(0, true));
    EXPECT_EQ(g_log, (std::vector<std::string>{"Dumping data for Rock"}));
    EXPECT_EQ(Out("Rock.A2B7E917"), RecordOf(0));
}

TEST_F(DataExtract, OtherTypesAreDumpedRawToTheNextRecordOrTheEnd) {
    Bytes data = DatafileBytes(fixtures::HeadRecord(), {Item(kRoot, "Root"), Item(0x12345678, "Odd", Bytes(20, 7))});
    // Five stray bytes follow the last record. They belong to no item, yet the dump of the last
    // item must include them.
    data.insert(data.end(), {0xA1, 0xA2, 0xA3, 0xA4, 0xA5});
    Load(data);
    EXPECT_TRUE(Extract(0));
    EXPECT_TRUE(Extract(1));
    EXPECT_EQ(g_log, (std::vector<std::string>{"Root is an unknown filetype. Dumping.",
                                               "Odd is an unknown filetype. Dumping."}));
    EXPECT_EQ(Out("Root.DA431C16"), RecordOf(0));
    Bytes last = Out("Odd.12345678");
    // This size is computed from the builder, independently of the loaded offsets that RecordOf
    // uses.
    EXPECT_EQ(last.size(), RecordBytes(Item(0x12345678, "Odd", Bytes(20, 7))).size() + 5);
    EXPECT_EQ(last, RecordOf(1));
}

TEST_F(DataExtract, SameNameAndTypeInOneRunKeepTheFirstAndALaterRunReplacesIt) {
    Load(DatafileBytes(fixtures::HeadRecord(), {Item(kRoot, "Twin", Bytes(4, 1)), Item(kRoot, "Twin", Bytes(9, 2))}));
    VorlenBeginRun(nullptr, nullptr); // a host that begins its runs
    EXPECT_TRUE(Extract(0));
    EXPECT_FALSE(Extract(1));
    EXPECT_EQ(g_log.back(), "! Not writing \"Twin.DA431C16\": an earlier item of this run wrote a file of that name.");
    EXPECT_EQ(FilesIn(work), (std::vector<std::string>{"Twin.DA431C16"}));
    EXPECT_EQ(Out("Twin.DA431C16"), RecordOf(0));
    // A new run without a query replaces what an earlier run wrote.
    VorlenBeginRun(nullptr, nullptr);
    EXPECT_TRUE(Extract(1));
    EXPECT_EQ(Out("Twin.DA431C16"), RecordOf(1));
}

TEST_F(DataExtract, NamesFromTheFileStayInsideTheWorkingFolder) {
    // Everything up to the last slash or backslash is dropped. Where no usable name remains, the
    // file is named after the datafile and the item's index. The string with a NUL needs its
    // explicit length, or it would end before its first character.
    const std::pair<std::string, std::string> cases[] = {
        {"../escape", "escape.DA431C16"},   {"a/b\\c", "c.DA431C16"},
        {"..", "Rock_00000004.DA431C16"},   {std::string("\0x", 2), "Rock_00000005.DA431C16"},
        {"sub/", "Rock_00000006.DA431C16"},
    };
    // Two items in front shift the indices, so the first fallback name must say 4, the item's
    // place in the list, and not 0 for the first fallback.
    std::vector<DataRecord> items{Item(kRoot, "pad0"), Item(kRoot, "pad1")};
    for (const auto &c : cases)
        items.push_back(Item(kRoot, c.first));
    Load(DatafileBytes(fixtures::HeadRecord(), items));
    for (int32_t i = 2; i < static_cast<int32_t>(items.size()); ++i)
        EXPECT_TRUE(Extract(i));
    std::vector<std::string> expected;
    for (const auto &c : cases)
        expected.push_back(c.second);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesIn(work), expected);
    // Nothing may have escaped to the parent folder, where "../escape" would have landed.
    EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"Rock.data"}));
}

TEST_F(DataExtract, StringPackageBecomesUtf16Lines) {
    // Identifiers are written as signed numbers, so 0x80000000 becomes -2147483648 and 0xFFFFFFFF
    // becomes -1. Line feeds and bars inside a text are written unescaped, so a reader cannot
    // split the file on them alone.
    Bytes payload = StringPackagePayload({{42, u"OK"}, {0x80000000, u"two\nlines"}, {0xFFFFFFFF, u"\u00e9|x"}});
    Load(DatafileBytes(fixtures::HeadRecord(), {Item(kString, "Words", payload)}));
    EXPECT_TRUE(Extract(0));
    EXPECT_EQ(g_log, (std::vector<std::string>{"Done."}));
    // The first line is spelled out byte by byte, byte order mark included, so that the test does
    // not rest on the Utf16 helper alone.
    Bytes expected{0xFF, 0xFE, 0x34, 0x00, 0x32, 0x00, 0x7C, 0x00, 0x4F,
                   0x00, 0x4B, 0x00, 0x7C, 0x00, 0x0D, 0x00, 0x0A, 0x00};
    fixtures::Append(expected, Utf16(u"-2147483648|two\nlines|\r\n-1|\u00e9|x|\r\n"));
    EXPECT_EQ(Out("Words.txt"), expected);

    // A package without strings still gets a file, holding just the byte order mark.
    Load(DatafileBytes(fixtures::HeadRecord(), {Item(kString, "Empty", StringPackagePayload({}))}));
    EXPECT_TRUE(Extract(0));
    EXPECT_EQ(Out("Empty.txt"), (Bytes{0xFF, 0xFE}));
    EXPECT_EQ(g_log, (std::vector<std::string>{"Done."}));
}

TEST_F(DataExtract, StringPackageRunningPastItsRecordStopsThere) {
    struct Case {
        Bytes payload;
        Bytes text;
        std::string line;
    };
    Bytes lengthBeyond = StringPackagePayload({{1, u"A"}, {2, u"BB"}}, 0, 0, std::nullopt, {});
    // The text BB takes the last four bytes and its length the four before, so this is the first
    // byte of that length.
    lengthBeyond[lengthBeyond.size() - 8] = 0xFF; // the second length, far beyond the record
    // In order: a count of 500 with one string present, a length that overshoots, and a payload
    // too short to hold the count. What was read before the break is kept, and extraction still
    // counts as done.
    const Case cases[] = {
        {StringPackagePayload({{1, u"A"}}, 0, 0, 500, {}), fixtures::StringPackageText({{1, u"A"}}),
         "- The string package Words runs past the end of its record: 1 of 500 strings extracted."},
        {lengthBeyond, fixtures::StringPackageText({{1, u"A"}}),
         "- The string package Words runs past the end of its record: 1 of 2 strings extracted."},
        {Bytes{1, 2, 3, 4, 5}, Bytes{0xFF, 0xFE}, "- The string package Words ends before its entry count."},
    };
    for (const auto &c : cases) {
        // A record behind it shows that nothing is read from the next record either.
        Load(DatafileBytes(fixtures::HeadRecord(),
                           {Item(kString, "Words", c.payload), Item(kRoot, "Next", Bytes(40, 0x33))}));
        EXPECT_TRUE(Extract(0));
        EXPECT_EQ(g_log, (std::vector<std::string>{c.line, "Done."}));
        EXPECT_EQ(Out("Words.txt"), c.text) << c.line;
    }
}

TEST_F(DataExtract, TextureSetDumpIsNamedAfterTheDatafileAndHoldsEverySetOfTheRun) {
    Load(DatafileBytes(fixtures::HeadRecord(), {Item(kSet, "SetA", Values({0xA, 0xB, 0xC})),
                                                Item(kSet, "SetB", Values({0x1234ABCD, 0, 0xFFFFFFFF}))}));
    VorlenBeginRun(nullptr, nullptr); // a host that begins its runs
    EXPECT_TRUE(Extract(0));
    EXPECT_TRUE(Extract(1));
    EXPECT_EQ(g_log, (std::vector<std::string>(2, "Dumping currently known info about this format...")));
    const std::string first = "Texture set\r\nDiffuse identifier = 0000000A\r\nNormal identifier = 0000000B\r\n"
                              "Specular identifier = 0000000C\r\n";
    const std::string second = "Texture set\r\nDiffuse identifier = 1234ABCD\r\nNormal identifier = 00000000\r\n"
                               "Specular identifier = FFFFFFFF\r\n";
    const std::string both = first + second, reversed = second + first;
    EXPECT_EQ(ReadFile(dir / "Rockdump.txt"), Bytes(both.begin(), both.end()));
    EXPECT_TRUE(FilesIn(work).empty());
    EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"Rock.data", "Rockdump.txt"}));
    // The next run's dump begins anew, with the sets in the order that run extracts them.
    VorlenBeginRun(nullptr, nullptr);
    EXPECT_TRUE(Extract(1));
    EXPECT_TRUE(Extract(0));
    EXPECT_EQ(ReadFile(dir / "Rockdump.txt"), Bytes(reversed.begin(), reversed.end()));
}

TEST_F(DataExtract, LogOnlyAndSilentTypesWriteNoFile) {
    // The reference logged is the second value of the info, so Short, with one value, fails while
    // Info succeeds.
    Load(DatafileBytes(fixtures::HeadRecord(), {Item(kSetInfo, "Info", Values({1, 0x0000ABCD})), Item(kEnvMesh, "Env"),
                                                Item(kSetInfo, "Short", Values({1}))}));
    // Done by design, not failed: true, although no file is written.
    EXPECT_TRUE(Extract(0));
    EXPECT_EQ(g_log, (std::vector<std::string>{" References 0000ABCD"}));
    g_log.clear();
    EXPECT_TRUE(Extract(1));
    EXPECT_TRUE(g_log.empty());
    EXPECT_FALSE(Extract(2));
    EXPECT_EQ(g_log, (std::vector<std::string>{"- The texture set info Short is too short to hold its references."}));
    EXPECT_TRUE(FilesIn(work).empty());
}

// The log shows which converter was reached. Both items fail on their six-byte payloads, and the
// announced Rock.dds must not be left behind.
TEST_F(DataExtract, TexturesAndMeshesGoToTheirConverters) {
    Load(DatafileBytes(fixtures::HeadRecord(), {Item(kTexture, "Rock"), Item(kMesh, "Body")}));
    EXPECT_FALSE(Extract(0));
    EXPECT_FALSE(Extract(1));
    EXPECT_EQ(g_log, (std::vector<std::string>{"+ Extracting Rock.dds", "! The texture Rock is too short to hold its header.",
                                                "+ Extracting Body", "DEBUG! I HAVE NO IDEA!"}));
    EXPECT_TRUE(FilesIn(work).empty());
}

TEST_F(DataExtract, IndexOutsideTheListIsRefused) {
    Load(DatafileBytes(fixtures::HeadRecord(), {Item(kRoot, "Only")}));
    // One past the end, negative, and far too large. Index 1 is tried in dump mode, so the range
    // check is covered in both modes.
    for (int32_t index : {1, -1, 1 << 30}) {
        g_log.clear();
        EXPECT_FALSE(Extract(index, index == 1));
        ASSERT_EQ(g_log.size(), 1u);
        // A prefix test: rfind from position 0 can match only at the start of the line.
        EXPECT_EQ(g_log[0].rfind("! ", 0), 0u) << g_log[0];
    }
    EXPECT_TRUE(FilesIn(work).empty());
}

// Every prefix of a datafile with one item of each kind loads and extracts every item it lists,
// in both modes, without an error or a read outside the file.
TEST_F(DataExtract, EveryTruncationLoadsAndExtracts) {
    // Marker and extension count are set so that some prefixes also end inside a record of this
    // form.
    DataRecord extended = Item(0x0984415E, "Ext");
    extended.marker = 1;
    extended.extensionCount = 1;
    Bytes full = DatafileBytes(fixtures::HeadRecord(),
                               {Item(kString, "Words", StringPackagePayload({{1, u"one"}, {2, u"two"}})),
                                Item(kSet, "Set", Values({1, 2, 3})), Item(kSetInfo, "Info", Values({1, 2})),
                                Item(kEnvMesh, "Env"), Item(kTexture, "Tex"), Item(kMesh, "Mesh"), extended,
                                Item(kRoot, "Root")});
    // Runs from the empty file up to and including the full one.
    for (size_t length = 0; length <= full.size(); ++length) {
        Load(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length)));
        // Read anew for each prefix, since a shorter file may list fewer items.
        auto count = static_cast<int32_t>(irvane::CurrentDatafile.items.size());
        for (int32_t i = 0; i < count; ++i) {
            // The results are ignored because a cut item may rightly fail; what counts are the
            // checks inside Extract.
            Extract(i, false);
            Extract(i, true);
        }
        // Stops at the first bad prefix and names its length, instead of repeating the failure for
        // each longer one.
        if (HasFailure()) {
            ADD_FAILURE() << "prefix of " << length << " bytes";
            break;
        }
    }
}
