// The unpack manifest's text: every value survives a round trip, damaged manifests are refused
// with the line, and the temporaries of dead writers are told from every other name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dll_handler.h"
#include "manifest.h"
#include "temp_names.h"

namespace {

using vorlen::Manifest;
using vorlen::ManifestRow;

// The values are picked to show losses: the size is above 4294967295, so 32 bits would cut it, the
// hash starts with a zero digit that must be written out, and the type has letters whose case
// shows in the text. The line is left unset, as only a parsed row has one.
ManifestRow Row(std::string path, std::string name) {
    ManifestRow r;
    r.path = std::move(path);
    r.size = 12345678901ull;
    r.xxh64 = 0x0123456789abcdefull;
    r.kind = "resource";
    r.source = "/game/DataPC/Area_00.forge";
    r.archiveRel = "DataPC/Area_00.forge";
    r.entryIndex = 3;
    r.entryName = "Lamp.data";
    r.itemIndex = 7;
    r.itemName = std::move(name);
    r.type = 0xA2B7E917;
    return r;
}

TEST(Manifest, RoundTripKeepsEveryValue) {
    Manifest m;
    m.rows.push_back(Row("DataPC/Area_00/Lamp.data.d/Tex.dds", "Tex"));
    // Tabs separate the columns and newlines the rows, so these characters must be escaped in the
    // text, and the backslash too, since it starts an escape.
    m.rows.push_back(Row("a\tb/c d\ne\rf", "tab\there back\\slash\nline\rcr"));
    ManifestRow entry = Row("DataPC/Area_00/Lamp.data", "");
    entry.kind = "entry";
    // An entry row has no item, and its index and type are absent rather than zero. The round trip
    // must keep that difference, because 0 would be a value.
    entry.itemIndex.reset();
    entry.type.reset();
    m.rows.push_back(entry);
    m.failed.push_back({"DataPC/x\ty.forge", 9});
    m.archives.push_back({"DataPC/x\ty.forge", 123456789012, 0xfedcba9876543210});
    const std::string text = vorlen::ManifestText(m);
    // A search for the last match at or before position 0 finds the text only at the very start,
    // so this is a prefix check.
    EXPECT_EQ(text.rfind("# vorlen-manifest 1\npath\tsize\txxh64\tkind\t", 0), 0u);
    EXPECT_NE(text.find("\t0123456789abcdef\t"), std::string::npos);
    EXPECT_NE(text.find("\ta2b7e917\n"), std::string::npos);
    const Manifest back = vorlen::ParseManifest(text);
    for (size_t i = 0; i < m.rows.size(); ++i)
        m.rows[i].line = static_cast<int>(i) + 3;
    EXPECT_EQ(back.rows, m.rows);
    EXPECT_EQ(back.failed, m.failed);
    EXPECT_EQ(back.archives, m.archives);
}

TEST(Manifest, DamagedTextIsRefusedWithItsLine) {
    const std::string head = "# vorlen-manifest 1\npath\tsize\txxh64\tkind\tsource\tarchive\tentry_index\tentry_name\t"
                             "item_index\titem_name\ttype\n";
    const std::string good = "p\t1\t0000000000000001\tentry\t/s\ta.forge\t0\tn\t\t\t\n";
    struct Case {
        std::string text;
        std::string line;
    };
    // Most cases change one thing in a valid row. The large numbers sit just past a limit:
    // 2147483648 is one more than a signed 32-bit index holds, and 18446744073709551616 is 2 to
    // the power of 64, one more than a 64-bit size holds.
    const std::vector<Case> cases = {
        {"", "line 0"},
        {"# other 1\n", "line 1"},
        {"# vorlen-manifest 1\npath\tsize\n", "line 2"},
        {head + good + "p\t1\t0000000000000001\tentry\n", "line 4"},
        {head + "p\tx\t0000000000000001\tentry\t/s\ta.forge\t0\tn\t\t\t\n", "line 3"},
        {head + "p\t1\t00000001\tentry\t/s\ta.forge\t0\tn\t\t\t\n", "line 3"},
        {head + "p\t1\t0000000000000001\tother\t/s\ta.forge\t0\tn\t\t\t\n", "line 3"},
        {head + "p\\q\t1\t0000000000000001\tentry\t/s\ta.forge\t0\tn\t\t\t\n", "line 3"},
        {head + "p\t1\t0000000000000001\tresource\t/s\ta.forge\t0\tn\t1\ti\tA2B7\n", "line 3"},
        {head + "# failed\ta.forge\n", "line 3"},
        {head + good + "# archive\ta.forge\t12\n", "line 4"},
        {head + good + "# archive\ta.forge\tx\t0000000000000001\n", "line 4"},
        {head + good + "# archive\ta.forge\t12\t01\n", "line 4"},
        // Every number a number where its kind has one, and none where it has not.
        {head + good + "p2\t1\t0000000000000001\tresource\t/s\ta.forge\t0\tn\t\ti\ta2b7e917\n", "line 4"},
        {head + "p\t1\t0000000000000001\tresource\t/s\ta.forge\t0\tn\t1\ti\t\n", "line 3"},
        {head + "p\t1\t0000000000000001\tresource\t/s\ta.forge\t0\tn\t-1\ti\ta2b7e917\n", "line 3"},
        {head + "p\t1\t0000000000000001\tresource\t/s\ta.forge\t0\tn\t2147483648\ti\ta2b7e917\n", "line 3"},
        {head + "p\t1\t0000000000000001\tentry\t/s\ta.forge\t0\tn\t1\t\t\n", "line 3"},
        {head + "p\t1\t0000000000000001\tentry\t/s\ta.forge\t0\tn\t\t\ta2b7e917\n", "line 3"},
        {head + "p\t1\t0000000000000001\tentry\t/s\ta.forge\t\tn\t\t\t\n", "line 3"},
        {head + "p\t-1\t0000000000000001\tentry\t/s\ta.forge\t0\tn\t\t\t\n", "line 3"},
        {head + "p\t18446744073709551616\t0000000000000001\tentry\t/s\ta.forge\t0\tn\t\t\t\n", "line 3"},
        {head + "p\t1\t000000000000000g\tentry\t/s\ta.forge\t0\tn\t\t\t\n", "line 3"},
        {head + "p\t1\t0000000000000001\tentry\t/s\ta.forge\t0\t\t\t\t\n", "line 3"},
    };
    for (const Case &c : cases) {
        // Caught by hand instead of with EXPECT_THROW because the message has to be looked at for
        // the line.
        try {
            vorlen::ParseManifest(c.text);
            ADD_FAILURE() << "taken: " << c.text;
        } catch (const vorlen::HostFailure &e) {
            EXPECT_NE(std::string(e.what()).find(c.line), std::string::npos) << e.what();
        }
    }
    // The counterpart to the refusals: the same head and row without damage are accepted, so the
    // cases above fail for their damage alone.
    EXPECT_EQ(vorlen::ParseManifest(head + good).rows.size(), 1u);
}

// Paths and archives stay inside their folder on every system; the source is absolute.
TEST(Manifest, RowsThatLeaveTheirFolderAreRefusedWithTheirLine) {
    const std::string head = "# vorlen-manifest 1\npath\tsize\txxh64\tkind\tsource\tarchive\tentry_index\tentry_name\t"
                             "item_index\titem_name\ttype\n";
    // The arguments go into the text unescaped, so a caller has to write manifest escapes itself:
    // a doubled backslash in the text stands for one in the path.
    auto row = [](const std::string &path, const std::string &source, const std::string &archive) {
        return path + "\t1\t0000000000000001\tentry\t" + source + "\t" + archive + "\t0\tn\t\t\t\n";
    };
    const std::string good = row("a/b.data", "/game/a.forge", "a.forge");
    for (const char *path : {"../../secret.txt", "a/../../b", "/etc/passwd", "C:/secret.txt", "c:secret.txt",
                             "a\\\\..\\\\b", "./a", "a//b", "a/", "a/.", "a/..", "a/...", "a/. ./b", "a\\\\b"}) {
        // The same bad value is tried first as the output's path and then as the archive, since
        // both are joined to a folder and need the same rule.
        for (int column = 0; column < 2; ++column) {
            const std::string bad =
                column == 0 ? row(path, "/game/a.forge", "a.forge") : row("a/b.data", "/game/a.forge", path);
            try {
                vorlen::ParseManifest(head + good + bad);
                ADD_FAILURE() << "taken: " << bad;
            } catch (const vorlen::HostFailure &e) {
                EXPECT_NE(std::string(e.what()).find("line 4"), std::string::npos) << e.what();
            }
        }
    }
    for (const char *source : {"game/a.forge", "/game/../etc/a.forge", "/game/./a.forge", ""}) {
        EXPECT_THROW(vorlen::ParseManifest(head + row("a/b.data", source, "a.forge")), vorlen::HostFailure) << source;
    }
    // Near misses that must pass: dots that only begin a longer name, com10, which is no device
    // name because those stop at com9, and a real tab, since this function gets the path already
    // unescaped.
    for (const char *path : {"a/b.data", "a/.hidden", "x/..y/z", "com10", "a/b c.dds", "a/b\tc"})
        EXPECT_TRUE(vorlen::InsideRelativePath(path)) << path;
    // Names Windows takes for devices or for shorter names: refused where they are that.
    for (const char *path : {"con.txt", "DataPC/LPT1", "a/b.", "a/b "}) {
#ifdef _WIN32
        EXPECT_FALSE(vorlen::InsideRelativePath(path)) << path;
#else
        EXPECT_TRUE(vorlen::InsideRelativePath(path)) << path;
#endif
    }
}

TEST(TemporaryNames, BothFormsAndNothingElse) {
    struct Case {
        const char *name;
        long pid; // -1: not a temporary
    };
    // The refused names differ from the accepted forms in one respect each, such as no leading
    // dot, no target name before the number, a letter in the process number, ten digits in it, or
    // one group too many.
    const Case cases[] = {
        {".Lamp.data.4242-7-1a2b3c-0.part", 4242}, // the plug-in's
        {".vorlen-manifest.tsv.77-3-0.part", 77},  // the host's
        {".Lamp.data.4242-7-1a2b3c.part", -1},
        {"Lamp.data.4242-7-0.part", -1},
        {".Lamp.data.42x-7-0.part", -1},
        {".Lamp.data.4242-7-0.tmp", -1},
        {".4242-7-0.part", -1},
        {".Lamp.data.1234567890-7-0.part", -1},
        {".Lamp.data.4242-7-1a-0-1.part", -1},
    };
    for (const Case &c : cases) {
        // Set afresh for each name, so a number left by the name before cannot pass for this
        // one's. After a refusal the value is not looked at.
        long pid = 0;
        EXPECT_EQ(vorlen::ParseTemporaryName(c.name, pid), c.pid >= 0) << c.name;
        if (c.pid >= 0) EXPECT_EQ(pid, c.pid) << c.name;
    }
}

} // namespace
