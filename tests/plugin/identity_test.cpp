// The plug-in's self-description, tags, type table and archive readers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_state.h"
#include "datafile/resource_types.h"
#include "io/paths.h"
#include "test_files.h"
#include "vorlen_plugin.h"

using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// The callback given to VorlenInfo has no user pointer, so its lines land in this global. A test
// that checks them must clear it first.
std::vector<std::string> g_lines;
void Collect(const char *line) { g_lines.emplace_back(line); }

// The numbers start at -1 and the pointers at null, so a value that VorlenInfo leaves unfilled
// fails its comparison.
struct Info {
    int32_t archiveTags = -1, dataTags = -1, version = -1;
    const char *typeName = nullptr, *fileFilter = nullptr, *displayName = nullptr;
};

Info CallInfo(VorlenWindow window = 0) {
    Info i;
    VorlenInfo(&i.archiveTags, &i.dataTags, &i.version, &i.typeName, &i.fileFilter, &Collect, window, &i.displayName);
    return i;
}

} // namespace

TEST(Identity, InfoDescribesThePluginAndLogsNothing) {
    g_lines.clear();
    Info i = CallInfo(0x1234);
    EXPECT_EQ(i.archiveTags, 1);
    EXPECT_EQ(i.dataTags, 27);
    EXPECT_EQ(i.version, 850);
    EXPECT_STREQ(i.typeName, "Prince of Persia 2008");
    EXPECT_STREQ(i.fileFilter, "Forge files (POP4)|*.forge");
    EXPECT_STREQ(i.displayName, "Irvane (Prince of Persia 2008)");
    EXPECT_TRUE(g_lines.empty());
    EXPECT_STREQ(VorlenLastError(), "");
    CallInfo(0); // later tests of this process run without a busy window
}

TEST(Identity, ArchiveTagIsMagicFollowedBy0x1A) {
    tags tag{};
    // The second argument is the highest index, not a count: 0 asks for one entry. The third picks
    // the kind, 1 for archive tags and 2 for data tags.
    VorlenTags(&tag, 0, 1);
    ASSERT_EQ(tag.length, 10);
    EXPECT_EQ(tag.offset, 0);
    // The tag has a NUL inside it: eight letters, the NUL and 0x1A make 10 bytes. A string
    // comparison would stop at the NUL and miss the last byte.
    EXPECT_EQ(std::memcmp(tag.bytes, "scimitar\0\x1A", 10), 0);
}

TEST(Identity, DataTagsFollowTheTypeTableInLittleEndianOrder) {
    std::vector<tags> list(27);
    // 26 is the last index of the 27 entries.
    VorlenTags(list.data(), 26, 2);
    auto rows = irvane::ResourceTypes();
    for (size_t k = 0; k < list.size(); ++k) {
        ASSERT_EQ(list[k].length, 4) << k;
        EXPECT_EQ(list[k].offset, 0);
        // The first byte is the lowest: 17 E9 B7 A2 gives 0xA2B7E917, the id that ResourceTypeName
        // calls "Texture data".
        uint32_t id = static_cast<uint32_t>(list[k].bytes[0]) | (static_cast<uint32_t>(list[k].bytes[1]) << 8) |
                      (static_cast<uint32_t>(list[k].bytes[2]) << 16) | (static_cast<uint32_t>(list[k].bytes[3]) << 24);
        EXPECT_EQ(id, rows[k].typeId) << k;
    }
    const uint8_t texture[] = {0x17, 0xE9, 0xB7, 0xA2};
    // Fixed bytes at fixed places back up the loop above, which would still pass if the table and
    // the tags changed together.
    EXPECT_EQ(std::memcmp(list[14].bytes, texture, 4), 0);
    const uint8_t setInfo[] = {0x6A, 0xBC, 0x38, 0xAD};
    EXPECT_EQ(std::memcmp(list[25].bytes, setInfo, 4), 0);
    for (const auto &t : list) { // rows 28 and 29 never become tags
        // These are the ids 0x18D5B3F8 and 0xE6A83560 in file order. Both have names in the type
        // table, yet the host is given no tag for them.
        EXPECT_NE(std::memcmp(t.bytes, "\xF8\xB3\xD5\x18", 4), 0);
        EXPECT_NE(std::memcmp(t.bytes, "\x60\x35\xA8\xE6", 4), 0);
    }
}

TEST(Identity, OtherTagKindsFillNothing) {
    // Zeroed entries make a stray write visible as a pointer or length that is no longer empty.
    tags list[2] = {};
    VorlenTags(list, 1, 3);
    VorlenTags(list, 1, 0);
    for (const auto &t : list) {
        EXPECT_EQ(t.bytes, nullptr);
        EXPECT_EQ(t.length, 0);
    }
    VorlenTags(nullptr, -1, 2); // a count of 0 hands no array
}

TEST(Identity, TagsFillNoMoreEntriesThanTheHighIndexAllows) {
    // Entries past highIndex + 1 belong to no array the host handed over: they must stay as they were.
    for (int32_t highIndex : {-1, 0, 4, 26}) {
        // The marker -7 is no length a tag has, so an untouched entry can be told from one filled
        // with 4 or cleared to 0. With 30 entries and 27 tags, the last three must keep the marker
        // even at the highest index tried.
        std::vector<tags> list(30, tags{nullptr, -7, -7});
        VorlenTags(list.data(), highIndex, 2);
        for (int32_t k = 0; k < 30; ++k) {
            // For a highest index of 4, entries 0 to 4 are filled and 5 to 29 are left alone; for
            // -1 none is filled.
            bool filled = k <= highIndex;
            EXPECT_EQ(list[static_cast<size_t>(k)].length, filled ? 4 : -7) << highIndex << " " << k;
        }
    }
    std::vector<tags> archive(2, tags{nullptr, -7, -7});
    VorlenTags(archive.data(), -1, 1);
    EXPECT_EQ(archive[0].length, -7);
}

TEST(ResourceTypes, NamesAndUnknownForm) {
    // An id without a name is written as eight upper-case hex digits with leading zeros, so 1
    // gives "unknown 00000001". Two ids may share a name, and 0xE5A83560 stays unknown though it
    // differs from a known id by one digit.
    const std::pair<uint32_t, const char *> cases[] = {
        {0xA2B7E917, "Texture data"},        {0x2CD00478, "unknown 2CD00478"},   {0xE5A83560, "unknown E5A83560"},
        {0x3CFD0BBB, "Sound information?"},  {0xF02FBD93, "Sound information?"}, {0x18D5B3F8, "Environmental mesh"},
        {0xE6A83560, "Game bootstrap data"}, {0x00000001, "unknown 00000001"},
    };
    for (const auto &[id, name] : cases)
        EXPECT_EQ(irvane::ResourceTypeName(id), name);
    // An id the table doesn't know is still extracted, as a raw dump.
    EXPECT_EQ(irvane::ExtractionOf(0x12345678), irvane::Extraction::RawDump);
    EXPECT_EQ(irvane::ExtractionOf(0x415D9568), irvane::Extraction::MeshExport);
}

TEST(ArchiveReaders, LittleEndianValuesAndZeroPastTheEnd) {
    TempDir dir;
    WriteFile(dir / "a.bin", {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07});
    irvane::FileReader in(dir / "a.bin");
    EXPECT_EQ(in.U32(), 0x04030201u);
    EXPECT_EQ(in.U16(), 0x0605u);
    EXPECT_EQ(in.U32(), 0x00000007u); // one byte left, the rest reads as zero
    EXPECT_TRUE(in.Overran());
}

TEST(ArchiveReaders, FixedNameConsumesTheWholeField) {
    TempDir dir;
    testing_support::Bytes field(128, 'x');
    // The bytes after the NUL stay 'x', so reading on past it would show in the name. The second
    // field has no NUL at all and ends only at its full 128 bytes.
    field[0] = 'a', field[1] = 'b', field[2] = 'c', field[3] = 0;
    testing_support::Bytes all(128, 'y');
    field.insert(field.end(), all.begin(), all.end());
    WriteFile(dir / "n.bin", field);
    irvane::FileReader in(dir / "n.bin");
    EXPECT_EQ(in.ReadText(128), "abc");
    EXPECT_EQ(in.Position(), 128u);
    EXPECT_EQ(in.ReadText(128), std::string(128, 'y'));
    EXPECT_EQ(in.Position(), 256u);
}

// The file reader loads values in place inside its 64 KiB buffer and takes another path across
// its edge and at the end of the file; both must read what the memory reader reads, and a text
// field raises the overrun flag only when its text ran into the end.
TEST(Readers, FileAndMemoryAgreeAcrossTheBufferEdgeAndAtTheEnd) {
    TempDir dir;
    // The file is 65836 bytes long: one full buffer of 65536 and 300 bytes more.
    testing_support::Bytes bytes(65536 + 300);
    // The values run from 1 to 251, so the only NULs are the two set below. As 65536 is no
    // multiple of 251, a byte taken from one buffer length too early or late has a different
    // value.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i % 251 + 1);
    bytes[65538] = 0;
    bytes[65834] = 0;
    WriteFile(dir / "r.bin", bytes);
    enum Kind { U8, U16, U32, Text8, Text200Keep150 };
    struct Case {
        uint64_t at;
        Kind kind;
        bool overran;
        uint64_t bufferAt = 0; // where the reader's buffer starts before the read
    };
    // A U32 at 65533 takes three bytes before the buffer's edge and one after it. At 65832 it ends
    // exactly with the file and is no overrun; at 65833 it needs one byte too many. Text8 at 65830
    // has a field reaching past the end, but the NUL at 65834 ends its text first, so the flag
    // stays down. At 65835 one byte and no NUL are left, and it is raised.
    const Case cases[] = {
        {65530, U32, false},
        {65533, U32, false},
        {65534, U16, false},
        {65535, U16, false},
        {65535, U8, false},
        {65536, U32, false},
        {65530, Text8, false},
        {65400, Text200Keep150, false},
        {65536, Text8, false},
        {65832, U32, false},
        {65834, U16, false},
        {65835, U8, false},
        {65830, Text8, false},
        {65833, U32, true},
        {65835, U16, true},
        {65835, Text8, true},
        {65836, Text8, true},
        {65836, U8, true},
        {70000, U32, true},
        // Just before a buffer that starts further on.
        {65598, U32, false, 65600},
        {65597, U32, false, 65600},
        {65599, U8, false, 65600},
        {65599, U16, false, 65600},
        {65596, Text8, false, 65600},
    };
    for (const Case &c : cases) {
        // New readers for each case keep an overrun flag from carrying over into the next.
        irvane::FileReader file(dir / "r.bin");
        irvane::SpanReader span(bytes);
        // The read at `bufferAt` decides where the buffer lies before the read under test. With
        // 65600, a U32 at 65598 begins two bytes ahead of the buffer and ends inside it.
        file.Seek(c.bufferAt);
        file.U8(); // the buffer now holds 64 KiB from there
        file.Seek(c.at);
        span.Seek(c.at);
        std::string fromFile, fromSpan;
        switch (c.kind) {
        case U8: fromFile = std::to_string(file.U8()), fromSpan = std::to_string(span.U8()); break;
        case U16: fromFile = std::to_string(file.U16()), fromSpan = std::to_string(span.U16()); break;
        case U32: fromFile = std::to_string(file.U32()), fromSpan = std::to_string(span.U32()); break;
        case Text8: fromFile = file.ReadText(8), fromSpan = span.ReadText(8); break;
        case Text200Keep150: fromFile = file.ReadText(200, 150), fromSpan = span.ReadText(200, 150); break;
        }
        const std::string what = std::to_string(c.at) + " kind " + std::to_string(c.kind);
        EXPECT_EQ(fromFile, fromSpan) << what;
        EXPECT_EQ(file.Position(), span.Position()) << what;
        EXPECT_EQ(file.Overran(), c.overran) << what;
        EXPECT_EQ(span.Overran(), c.overran) << what;
    }
    irvane::SpanReader span(bytes);
    span.Seek(65400);
    EXPECT_EQ(span.ReadText(200, 150).size(), 138u); // up to the NUL at 65538
    // The position moves by the whole field of 200, however short the text: 65400 + 200.
    EXPECT_EQ(span.Position(), 65600u);
    span.Seek(65835);
    EXPECT_EQ(span.ReadText(8), std::string(1, static_cast<char>(65835 % 251 + 1)));
    // Even at the end of the file the whole field counts: 65835 + 8 lies past the file's 65836
    // bytes.
    EXPECT_EQ(span.Position(), 65843u);
}

TEST(Paths, OutputNamesStayInsideTheWorkingFolder) {
    // Only what follows the last slash, backslash or colon is kept. If that is empty, "." or "..",
    // the fallback takes its place.
    const std::pair<const char *, const char *> cases[] = {
        {"b.bin", "b.bin"},        {"a\\b.bin", "b.bin"},
        {"a/b.bin", "b.bin"},      {"C:b.bin", "b.bin"},
        {"C:\\x\\b.bin", "b.bin"}, {"..", "fallback"},
        {".", "fallback"},         {"", "fallback"},
        {"a/..", "fallback"},      {"../../etc/passwd", "passwd"},
        {"dir/", "fallback"},
    };
    for (const auto &[name, expected] : cases)
        EXPECT_EQ(irvane::SafeOutputName(name, "fallback"), expected) << name;
}

// Names that Windows cannot hold get the same safe name on every platform, so that a tree
// written on one copies to the other; bytes above 127 are UTF-8 where they form it, Latin-1 else.
TEST(Paths, OutputNamesAreOnesEverySystemHolds) {
    struct Case {
        const char *name;
        const char *expected;
        bool renamed;
    };
    // A device name is matched in any case and by the part before the dot, spaces at its end
    // ignored, and the underscore goes behind that name: "nul .x" becomes "nul_ .x". "COM10" and
    // "a.con" are no device names. Turning Latin-1 into UTF-8 doesn't count as renaming, nor does
    // the fallback for an empty name, while the fallback for ".." does.
    const Case cases[] = {
        {"Texture.data", "Texture.data", false},
        {"CON", "CON_", true},
        {"NUL.data", "NUL_.data", true},
        {"aux", "aux_", true},
        {"LPT1", "LPT1_", true},
        {"com1.txt", "com1_.txt", true},
        {"nul .x", "nul_ .x", true},
        {"CONOUT$", "CONOUT$_", true},
        {"CONSOLE.data", "CONSOLE.data", false},
        {"COM10", "COM10", false},
        {"a.con", "a.con", false},
        {"a?b*c<d>e|f\"g.data", "a_b_c_d_e_f_g.data", true},
        {"name.", "name_", true},
        {"name ", "name_", true},
        {"...", "___", true},
        {"tab\tname", "tab_name", true},
        {"T\xC3\xABxture.data", "T\xC3\xABxture.data", false}, // UTF-8 stays
        {"T\xEBxture.data", "T\xC3\xABxture.data", false},     // Latin-1 becomes UTF-8
        {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC", false},
        {"ctl\x85", "ctl_", true},                           // a Latin-1 control byte
        {"\xED\xA0\xB0", "\xC3\xAD\xC2\xA0\xC2\xB0", false}, // a surrogate is no UTF-8
        {"..", "fallback", true},
        {"", "fallback", false},
        {"dir/", "fallback", false},
        {"a/b.bin", "b.bin", false},
    };
    for (const Case &c : cases) {
        // The flag starts as the opposite of what is expected, so a call that never writes it
        // fails.
        bool renamed = !c.renamed;
        EXPECT_EQ(irvane::SafeOutputName(c.name, "fallback", &renamed), c.expected) << c.name;
        EXPECT_EQ(renamed, c.renamed) << c.name;
    }
}

TEST(Paths, NamesDerivedFromPaths) {
    // The new ending replaces the extension with its dot and brings its own.
    EXPECT_EQ(irvane::ReplaceExtension("C:\\Games\\example.forge", "NEW.forge"), "C:\\Games\\exampleNEW.forge");
    EXPECT_EQ(irvane::ReplaceExtension("/g/example", "NEW.forge"), "/g/exampleNEW.forge");
    // The dot in the folder "g.d" is not taken for an extension; the ending is simply added to the
    // name.
    EXPECT_EQ(irvane::ReplaceExtension("/g.d/example", "NEW"), "/g.d/exampleNEW");
    EXPECT_EQ(irvane::StemOf("/x/example.forge"), "example");
}
