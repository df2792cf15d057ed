// Replacing datafile items: string package rebuilds from their text files and the rebuilt file.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "datafile/datafile_ops.h"
#include "session/datafile_session.h"
#include "io/file_stream.h"
#include "session/session.h"
#include "datafile_builder.h"
#include "plugin_log.h"
#include "test_files.h"
#include "vorlen_plugin.h"

using fixtures::Bytes;
using fixtures::DatafileBytes;
using fixtures::DataRecord;
using fixtures::PackageString;
using fixtures::RecordBytes;
using fixtures::StringPackagePayload;
using fixtures::StringPackageText;
using fixtures::Utf16;
using testing_support::FilesIn;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WorkingFolder;
using testing_support::WriteFile;

namespace {

// Replaces single items of a loaded datafile and compares the rebuilt file, RockNEW, byte for byte
// with one put together by the fixture builders. A test loads Rock.data, which becomes the current
// datafile, then hands the plug-in a source file and an item index. The working folder is the
// temporary folder, where Written and Output look for the result. The output does not become the
// current datafile, so successive replacements start from the bytes last loaded. Refusals show in
// the return value, the log or the last error, and in the absence of RockNEW.
std::vector<std::string> &g_log = testing_support::PluginLog();

constexpr uint32_t kString = 0x6E3C9C6F, kTexture = 0xA2B7E917, kSet = 0xD70E6670, kRoot = 0xDA431C16;

DataRecord Package(std::vector<PackageString> strings, std::string name = "Words") {
    // The id and the default name are fixed, so two packages with the same strings are the same
    // bytes and the expected result can simply be built.
    return DataRecord{.typeId = kString, .name = std::move(name), .id = 0x77, .payload = StringPackagePayload(strings)};
}

DataRecord Plain(uint32_t typeId, std::string name) {
    return DataRecord{.typeId = typeId, .name = std::move(name), .id = 0x100, .payload = Bytes(10, 0x5A)};
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto &p : parts)
        fixtures::Append(out, p);
    return out;
}

class DataReplace : public ::testing::Test {
protected:
    DataReplace() : folder(dir.Path()) { testing_support::StartPlugin(); }

    void Load(const Bytes &bytes) {
        WriteFile(path, bytes);
        ItemCallback callback = &testing_support::IgnoreLine;
        VorlenDataLoad(path.c_str(), &callback, 0);
    }

    // Replaces item `index` from a source file holding `source`, as one command of the host.
    bool Replace(int32_t index, const Bytes &source) {
        WriteFile(dir / "source.txt", source);
        // Cleared after the load, so the log holds the lines of this replacement alone and can be
        // compared whole.
        g_log.clear();
        VorlenBeginRun(nullptr, nullptr);
        bool result = VorlenDataReplace((dir / "source.txt").c_str(), index) != 0;
        return result;
    }

    // Nothing here removes the file again, so this stays true after the first success in a test; a
    // check for a refusal has to come before one.
    bool Written() const { return std::filesystem::exists(dir / "RockNEW"); }
    Bytes Output() const { return ReadFile(dir / "RockNEW"); }

    // Has to be declared before folder and path: both are initialised from it, and members are
    // initialised in the order of declaration.
    TempDir dir;
    WorkingFolder folder;
    std::string path = dir / "Rock.data";
};

} // namespace

TEST_F(DataReplace, UnchangedTextRebuildsTheRecordExactly) {
    // These strain the text format: an id with the top bit set, a line feed inside a text, an
    // empty text, and separators in mid text, one of them followed by a line feed.
    const std::vector<PackageString> strings{{42, u"OK"}, {0x80000000, u"two\nlines"}, {7, u""}, {9, u"a|b|\nc|"}};
    // The name is 5 longer than 65535, the most a 16-bit length can hold, and the listed item
    // keeps 128 characters of it. The rebuild must therefore take the full name from the datafile.
    DataRecord longName = Package(strings, std::string(65540, 'n'));
    for (const DataRecord &package : {Package(strings), longName}) {
        Bytes original =
            DatafileBytes(fixtures::HeadRecord(), {Plain(kRoot, "Before"), package, Plain(kRoot, "After")});
        Load(original);
        ASSERT_EQ(VorlenDataExtract(1, 0), 1);
        // The extracted text is named after the item, cut to 128 characters; the rename then gives
        // both rounds the same source path.
        std::string text = irvane::CurrentDatafile.items[1].name.substr(0, 128) + ".txt";
        std::filesystem::rename(dir / text, dir / "source.txt");
        g_log.clear();
        EXPECT_EQ(VorlenDataReplace((dir / "source.txt").c_str(), 1), 1);
        EXPECT_EQ(g_log, (std::vector<std::string>{"Exporting new file...", "Done."}));
        EXPECT_EQ(Output(), original) << package.name.size();
    }
}

TEST_F(DataReplace, EditedTextsChangeLengthsAndSize) {
    const Bytes original = RecordBytes(Package({{1, u"short"}, {2, u"x"}}));
    Load(original);
    ASSERT_TRUE(Replace(0, StringPackageText({{1, u"short0123456789"}, {2, u"x"}})));
    Bytes out = Output();
    EXPECT_EQ(out, RecordBytes(Package({{1, u"short0123456789"}, {2, u"x"}})));
    // Ten more characters of two bytes each make the record 20 bytes longer. The size field, at
    // offset 4 behind the type, has to grow by the same amount.
    EXPECT_EQ(out.size(), original.size() + 20);
    EXPECT_EQ(irvane::LoadU32(out.data() + 4), irvane::LoadU32(original.data() + 4) + 20);

    // CR LF typed into a text is stored as a line feed alone.
    ASSERT_TRUE(Replace(0, StringPackageText({{1, u"two\r\nlines\r"}, {2, u"x"}})));
    EXPECT_EQ(Output(), RecordBytes(Package({{1, u"two\nlines"}, {2, u"x"}})));
}

TEST_F(DataReplace, CountFollowsTheLinesRead) {
    Load(RecordBytes(Package({{1, u"a"}, {2, u"b"}})));
    ASSERT_TRUE(Replace(0, StringPackageText({{1, u"a"}, {2, u"b"}, {3, u"c"}})));
    EXPECT_EQ(Output(), RecordBytes(Package({{1, u"a"}, {2, u"b"}, {3, u"c"}})));
    // A source without a single string is accepted and gives an empty package, unlike a file of
    // zero bytes, which is refused as not unicode.
    ASSERT_TRUE(Replace(0, StringPackageText({})));
    EXPECT_EQ(Output(), RecordBytes(Package({})));
}

Bytes Unicode(const std::u16string &text) { return Concat({Bytes{0xFF, 0xFE}, Utf16(text)}); }

TEST_F(DataReplace, LineFeedsAloneAndMixedLineEndsKeepEveryString) {
    const std::vector<PackageString> strings{{1, u"one"}, {0xFFFFFFFE, u"two"}, {3, u""}, {4, u"four"}};
    Load(DatafileBytes(fixtures::HeadRecord(), {Package(strings), Plain(kRoot, "After")}));
    const std::u16string sources[] = {
        u"1|one|\n-2|two|\n3||\n4|four|\n",       // as editors and checkouts write it on Linux
        u"1|one|\r\n-2|two|\n3||\r\n4|four|",      // mixed, the last line ended by the file's end
        u"1|one|\n\n-2|two|\r\n\r\n3||\n4|four|\n\n", // blank lines between and after
    };
    for (const auto &source : sources) {
        ASSERT_TRUE(Replace(0, Unicode(source)));
        EXPECT_EQ(g_log, (std::vector<std::string>{"Exporting new file...", "Done."}));
        EXPECT_EQ(Output(), DatafileBytes(fixtures::HeadRecord(), {Package(strings), Plain(kRoot, "After")}));
    }
    // A "|" and a line feed inside a text end it only where the next line begins.
    ASSERT_TRUE(Replace(0, Unicode(u"9|a|\nb|\n10|c|\n")));
    EXPECT_EQ(Output(), DatafileBytes(fixtures::HeadRecord(), {Package({{9, u"a|\nb"}, {10, u"c"}}),
                                                               Plain(kRoot, "After")}));
}

TEST_F(DataReplace, TextThatBecomesNoStringIsRefused) {
    const Bytes whole = StringPackageText({{1, u"a"}});
    const std::pair<Bytes, std::string> cases[] = {
        {Concat({whole, Utf16(u"2|partial")}), "! The source ends inside a line after 1 strings"},
        {Concat({whole, Utf16(u"2")}), "! The source ends inside a line after 1 strings"},
        {Unicode(u"1|a|\n2 b\n"), "! The source ends inside a line after "},
        {Unicode(u"no strings here\n"), "! The source ends inside a line after 0 strings"},
        {Concat({whole, Bytes{0x32}}), "! The source ends in half a UTF-16 code unit; nothing written."},
    };
    Load(RecordBytes(Package({{1, u"a"}})));
    for (const auto &[source, line] : cases) {
        EXPECT_FALSE(Replace(0, source));
        ASSERT_EQ(g_log.size(), 1u);
        EXPECT_EQ(g_log[0].rfind(line, 0), 0u) << g_log[0];
        EXPECT_FALSE(Written());
    }
    // A last line whose closing "|" ends the file is complete, and a line break after it holds no string.
    for (const auto &tail : {u"2|b|", u"2|b|\r\n\r\n"}) {
        ASSERT_TRUE(Replace(0, Concat({whole, Utf16(tail)})));
        EXPECT_EQ(Output(), RecordBytes(Package({{1, u"a"}, {2, u"b"}})));
        EXPECT_EQ(g_log.size(), 2u);
    }
}

TEST_F(DataReplace, RefusedSourcesWriteNothing) {
    Load(RecordBytes(Package({{1, u"a"}})));
    // In order: big-endian UTF-16 with its mark, single-byte text without a mark, half a mark, and
    // an empty file.
    const Bytes notUnicode[] = {
        {0xFE, 0xFF, 0, '1', 0, '|', 0, 'a', 0, '|', 0, '\r', 0, '\n'}, {'1', '|', 'a', '|'}, {0xFF}, {}};
    for (const auto &source : notUnicode) {
        EXPECT_FALSE(Replace(0, source));
        EXPECT_EQ(g_log, (std::vector<std::string>{"Not a unicode source file."}));
    }
    std::u16string many;
    // 65536 is the smallest count that must be refused; in 16 bits it would wrap to 0.
    for (int i = 0; i < 65536; ++i)
        many += u"1|x|\r\n";
    EXPECT_FALSE(Replace(0, Concat({Bytes{0xFF, 0xFE}, Utf16(many)})));
    EXPECT_EQ(g_log, (std::vector<std::string>{
                         "- The source holds more than 65535 strings, more than a string package can hold."}));
    EXPECT_FALSE(Written());
}

TEST_F(DataReplace, StringIdThatIsNotANumberIsAnError) {
    Load(RecordBytes(Package({{1, u"a"}})));
    // A bad id after a good line, a missing id, a number beyond 32 bits, a space behind the digit,
    // and an Arabic-Indic digit, which Unicode counts as a digit but the id does not.
    const std::u16string sources[] = {u"1|a|\r\nx1|b|\r\n", u"|a|\r\n", u"99999999999|a|\r\n", u"1 |a|\r\n",
                                      u"\u0661|a|\r\n"};
    for (const auto &source : sources) {
        EXPECT_FALSE(Replace(0, Concat({Bytes{0xFF, 0xFE}, Utf16(source)})));
        EXPECT_NE(std::string(VorlenLastError()), "");
        EXPECT_EQ(std::find(g_log.begin(), g_log.end(), "Exporting new file..."), g_log.end());
    }
    EXPECT_FALSE(Written());
    // A minus sign is allowed: -5 is stored as 2^32 - 5 = 0xFFFFFFFB. The success also has to
    // clear the error left by the sources above.
    ASSERT_TRUE(Replace(0, StringPackageText({{-5, u"minus"}})));
    EXPECT_STREQ(VorlenLastError(), "");
    EXPECT_EQ(Output(), RecordBytes(Package({{0xFFFFFFFB, u"minus"}})));
}

TEST_F(DataReplace, NewRecordIsSplicedBetweenTheNeighbours) {
    const Bytes head = RecordBytes(fixtures::HeadRecord());
    const Bytes first = RecordBytes(Package({{1, u"a"}}, "First"));
    const Bytes middle = RecordBytes(Plain(kRoot, "Middle"));
    const Bytes last = RecordBytes(Package({{1, u"a"}}, "Last"));
    // "new" is two characters longer than "a", so the record grows by 4 bytes and whatever follows
    // it must move without changing.
    const Bytes source = StringPackageText({{1, u"new"}});
    const Bytes newFirst = RecordBytes(Package({{1, u"new"}}, "First"));
    const Bytes newLast = RecordBytes(Package({{1, u"new"}}, "Last"));

    Load(Concat({head, first, middle, last}));
    ASSERT_TRUE(Replace(0, source));
    EXPECT_EQ(Output(), Concat({head, newFirst, middle, last}));
    ASSERT_TRUE(Replace(2, source));
    // The first record is back to its loaded form, because this replacement does not build on the
    // one before.
    EXPECT_EQ(Output(), Concat({head, first, middle, newLast}));

    // The three bytes after the record belong to no item and do not reach the output.
    Load(Concat({last, Bytes{1, 2, 3}}));
    ASSERT_TRUE(Replace(0, source));
    EXPECT_EQ(Output(), newLast);
    EXPECT_EQ(irvane::CurrentDatafile.path, path); // the loaded datafile stays the current one
}

TEST_F(DataReplace, OnlyStringPackagesAndTexturesAreReplaced) {
    Load(DatafileBytes(fixtures::HeadRecord(), {Plain(kSet, "Set"), Plain(kTexture, "Tex")}));
    // The source is a valid text, but the item's type decides whether it can be replaced.
    EXPECT_FALSE(Replace(0, StringPackageText({{1, u"a"}})));
    EXPECT_EQ(g_log, (std::vector<std::string>{"Unknown resource code, aborting."}));
    EXPECT_FALSE(Replace(1, Bytes{'D', 'D', 'S', ' '}));
    EXPECT_EQ(g_log, (std::vector<std::string>{"! The texture Tex is too short to hold its header."}));
    // The datafile has two items, so index 2 is one past the last.
    EXPECT_FALSE(Replace(2, StringPackageText({{1, u"a"}})));
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0].rfind("! ", 0), 0u);
    EXPECT_FALSE(Written());
}

// A file cut after it was opened: the reader's size was taken at the open, its reads return
// fewer bytes from the cut on. The copy must see that and write nothing.
TEST_F(DataReplace, AFileThatShrinksWhileItIsReadWritesNothing) {
    const Bytes head = RecordBytes(fixtures::HeadRecord());
    const Bytes first = RecordBytes(Package({{1, u"a"}}, "First"));
    const Bytes last = RecordBytes(Plain(kRoot, "Last"));
    const Bytes original = Concat({head, first, last});
    irvane::MemoryWriter record;
    // The new record is prepared up front, so what is under test is the copying of the bytes
    // around it.
    record.Write(RecordBytes(Package({{1, u"new"}}, "First")));
    struct Case {
        size_t index;
        uint64_t cut;
    };
    const Case cases[] = {
        {0, head.size() - 3},               // before the replaced item
        {0, original.size() - 5},           // inside the bytes after it
        {1, head.size() + first.size() / 2}, // before the last item
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cut);
        // Writes the file in full again, since the previous case left it shortened.
        Load(original);
        irvane::FileReader in(path);
        // The cut must follow the open: a reader opened afterwards would see a shorter but
        // consistent file.
        std::filesystem::resize_file(path, c.cut);
        g_log.clear();
        irvane::OutputFolder files(irvane::SessionRun());
        EXPECT_FALSE(irvane::WriteReplacedDatafile(irvane::CurrentDatafile, in, c.index, record, files,
                                                   irvane::HostLines()));
        EXPECT_EQ(g_log.front(), "! The datafile could not be read to its end; nothing written.");
        // This exact list holds because source.txt is not written until after the loop.
        EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"Rock.data"}); // no output, no temporary
    }

    // The source text and the package's own head, each cut after the open.
    Load(original);
    const Bytes text = StringPackageText({{1, u"a long enough text"}});
    WriteFile(dir / "source.txt", text);
    irvane::FileReader source(dir / "source.txt");
    std::filesystem::resize_file(dir / "source.txt", text.size() - 4);
    std::vector<uint8_t> units;
    g_log.clear();
    EXPECT_FALSE(irvane::ReadUnicodeSource(source, units, irvane::HostLines()));
    EXPECT_EQ(g_log, std::vector<std::string>{"! The source file could not be read to its end; nothing written."});

    irvane::FileReader data(path);
    // Ten bytes into First, the type and size are whole but the four-byte name length is cut in
    // half.
    std::filesystem::resize_file(path, head.size() + 10);
    g_log.clear();
    EXPECT_FALSE(irvane::BuildStringPackage(data, irvane::CurrentDatafile.items[0], text, record, irvane::HostLines()));
    EXPECT_EQ(g_log, std::vector<std::string>{"! The datafile could not be read to the end of First; nothing written."});
}

// The window hands the chosen replacement file to the plug-in as it is: one that is no plain
// file is refused with the reason, and the open never waits for a writer.
TEST_F(DataReplace, AReplacementThatIsNoPlainFileIsRefusedWithTheReason) {
    Load(DatafileBytes(fixtures::HeadRecord(), {Package({{1, u"a"}}), Plain(kTexture, "Tex")}));
    std::vector<std::pair<std::string, std::string>> cases = {{dir / "", "it is a folder, not a plain file"}};
#ifndef _WIN32
    // Nobody opens the FIFO for writing, so an ordinary blocking open would hang the test here.
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    cases.push_back({dir / "pipe", "it is a FIFO, not a plain file"});
#endif
    for (const auto &[file, reason] : cases) {
        // Index 0 is a string package and index 1 a texture, so the refusal is checked for both
        // kinds of replacement.
        for (int32_t index : {0, 1}) {
            g_log.clear();
            // Called directly, because Replace would write a plain source file of its own.
            EXPECT_EQ(VorlenDataReplace(file.c_str(), index), 0);
            EXPECT_NE(std::string(VorlenLastError()).find(reason), std::string::npos) << VorlenLastError();
        }
    }
    EXPECT_FALSE(Written());
}
