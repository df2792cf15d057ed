// The list's lines and an item's information through the handles, against what the classic
// load and VorlenFileInfo give for the same files: the host shows the handles' in their place.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "datafile_builder.h"
#include "forge_builder.h"
#include "game_builder.h"
#include "mesh_builder.h"
#include "plugin_log.h"
#include "test_files.h"
#include "vorlen_plugin.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testing_support::TempDir;
using Lines = std::vector<std::string>;

// The classic load's item callback takes only the line and no user pointer, so the lines have to
// gather in a global. Classic clears it before each load and copies it out afterwards; a load made
// without that clearing would add to the last one's lines.
Lines g_items;
void CollectItem(const char *line) { g_items.emplace_back(line); }
// The handles pass a user pointer back with each line, so a test collects into a vector of its
// own. That vector must outlive the handle's last call, as later calls can log through it too.
void CollectHandleLine(void *user, const char *line) { static_cast<Lines *>(user)->emplace_back(line); }

// The size the table states is set apart from the content, which stays at 64 bytes. A listed size
// of 0 or of 0xFFFFFFFF therefore needs no data to match it.
forge_fixture::EntryPlan Entry(std::string name, uint32_t unixtime, uint32_t listedSize) {
    forge_fixture::EntryPlan e;
    e.name = std::move(name);
    e.unixtime = unixtime;
    e.data.content = forge_fixture::NoiseBytes(64, unixtime);
    e.tableDataSize = listedSize;
    return e;
}

// Names as the record table holds them: generated for empty ones, all 128 bytes of a full one.
Bytes NamedArchive() {
    forge_fixture::ArchivePlan plan;
    // The values sit on edges: sizes 1023 and 1024 on either side of a kibibyte, 1536000 as
    // exactly 1500 of them, and the largest 32-bit number; times 86399 and 86400 on either side of
    // the first midnight after 1970-01-01. The name of 128 letters fills its field and leaves no
    // room for a NUL.
    plan.entries = {Entry("small.bin", 0, 0), Entry("", 86399, 1023), Entry("kilo.bin", 1234567890, 1024),
                    Entry(std::string(128, 'N'), 0xFFFFFFFF, 1536000), Entry("huge.bin", 86400, 0xFFFFFFFF)};
    return forge_fixture::BuildForge(plan).bytes;
}

Bytes NoEntries() { return forge_fixture::BuildForge({}).bytes; }

Bytes ManyEntries() {
    // Entries 4, 13, 22 and so on have no name, 33 of the 300, so generated names are mixed among
    // given ones at many positions.
    return forge_fixture::IndexOnlyArchive(300, [](uint32_t i) { return i % 9 == 4 ? "" : "e" + std::to_string(i); });
}

Bytes GameArchive() { return forge_fixture::BuildForge(game_fixture::GameArchive({}, 0)).bytes; }

// Names of 200 characters and none, an unknown type, and a damaged last record that ends the list.
Bytes OddDatafile() {
    using fixtures::Record;
    Bytes bytes =
        fixtures::DatafileBytes(fixtures::HeadRecord(), {Record(0xA2B7E917, std::string(200, 'L'), 0x1A, {1}),
                                                         Record(0x12345678, "", 0xFFFFFFFF, {2, 3}),
                                                         Record(game_fixture::kRawType, "Raw", 7, Bytes(20))});
    Bytes damaged = fixtures::RecordBytes(Record(game_fixture::kRawType, "Cut", 8, Bytes(40)));
    // Only 30 bytes of a record with a 40-byte payload are appended, so the file ends before that
    // payload can be complete.
    bytes.insert(bytes.end(), damaged.begin(), damaged.begin() + 30);
    return bytes;
}

// A datafile that is one record: the head itself is the only item.
Bytes SingleRecord() {
    return fixtures::RecordBytes(fixtures::Record(game_fixture::kStringPackage, "Solo", 1, Bytes(4)));
}

// The bytes come from a plain function pointer, which takes the named builders and captureless
// lambdas alike. Nothing is built until Write calls it.
struct Fixture {
    const char *file;
    Bytes (*bytes)();
};

class HandleLines : public testing::Test {
protected:
    void SetUp() override { testing_support::StartPlugin(); }
    // Each test gets a fixture object of its own and with it a fresh folder, so two tests may use
    // the same file name.
    std::string Write(const Fixture &f) {
        testing_support::WriteFile(dir.Path() / f.file, f.bytes());
        return dir / f.file;
    }
    // The classic load's item lines and log lines.
    template <class Load> std::pair<Lines, Lines> Classic(Load load, const std::string &path, bool expanded) {
        // Both sinks are emptied before the load, so the pair returned holds this load's lines
        // alone. It holds copies, which the next call's clearing doesn't touch.
        g_items.clear();
        testing_support::PluginLog().clear();
        ItemCallback callback = &CollectItem;
        load(path.c_str(), &callback, expanded ? 1 : 0);
        return {g_items, testing_support::PluginLog()};
    }
    TempDir dir;
};

// Every line of `count` items through `lineOf`, which must return VorlenOk.
template <class LineOf> Lines HandleItemLines(int32_t count, bool expanded, LineOf lineOf) {
    Lines lines;
    for (int32_t i = 0; i < count; ++i) {
        // The pointer starts as null for every item, so a call that sets nothing can't pass with
        // the line of the item before.
        const char *line = nullptr;
        EXPECT_EQ(lineOf(i, expanded ? 1 : 0, &line), VorlenOk) << i;
        // The text is copied at once. A null pointer becomes a visible "(null)", because building
        // a std::string from null is undefined.
        lines.emplace_back(line ? line : "(null)");
    }
    return lines;
}

} // namespace

TEST_F(HandleLines, AnArchiveHandleListsAndInformsAsTheClassicCalls) {
    for (const Fixture &f : {Fixture{"named.forge", NamedArchive}, Fixture{"empty", NoEntries},
                             Fixture{"many", ManyEntries}, Fixture{"game.forge", GameArchive}}) {
        SCOPED_TRACE(f.file);
        const std::string path = Write(f);
        Lines opened;
        VorlenArchive *archive = nullptr;
        // `opened` stays the handle's log for as long as it is open: the item information further
        // down arrives in it as well.
        ASSERT_EQ(VorlenArchiveOpen(path.c_str(), &CollectHandleLine, &opened, &archive), VorlenOk);
        int32_t count = -1;
        ASSERT_EQ(VorlenArchiveCount(archive, &count), VorlenOk);
        for (bool expanded : {false, true}) {
            const auto [items, log] = Classic(&VorlenLoad, path, expanded);
            // This runs once for each value of `expanded`, and `opened` isn't cleared in between.
            // The second round therefore also shows that reading all the item lines in the first
            // round logged nothing.
            EXPECT_EQ(opened, log) << "the open's lines are the load's";
            // An assertion that stops the test, since the loops below take `count` as the number
            // of items.
            ASSERT_EQ(static_cast<size_t>(count), items.size());
            EXPECT_EQ(HandleItemLines(count, expanded,
                                      [&](int32_t i, VorlenFlag x, const char **line) {
                                          return VorlenArchiveItemLine(archive, i, x, line);
                                      }),
                      items)
                << "expanded " << expanded;
        }
        for (int32_t i = 0; i < count; ++i) {
            testing_support::PluginLog().clear();
            // VorlenFileInfo takes no handle and speaks of the archive loaded last. That is this
            // same file, loaded by the final round of the loop above, so no other load may come
            // between.
            VorlenFileInfo(i, 0);
            // Both logs are emptied for each item, so the three lines expected belong to that item
            // alone.
            opened.clear();
            ASSERT_EQ(VorlenArchiveItemInfo(archive, i), VorlenOk);
            EXPECT_EQ(opened, testing_support::PluginLog()) << i;
            EXPECT_EQ(opened.size(), 3u);
        }
        VorlenArchiveClose(archive);
    }
}

TEST_F(HandleLines, ADatafileHandleListsAsTheClassicLoad) {
    // The files range from built game data to a list cut short by damage and a file that is a
    // single record. As with archives, the log of the open must match the load's in both the plain
    // and the expanded form.
    for (const Fixture &f : {Fixture{"rock.data", [] { return game_fixture::RockDatafile(3); }},
                             Fixture{"menu.data", [] { return game_fixture::MenuDatafile(5); }},
                             Fixture{"crate.data", fixtures::CrateDatafile}, Fixture{"odd.data", OddDatafile},
                             Fixture{"solo", SingleRecord}}) {
        SCOPED_TRACE(f.file);
        const std::string path = Write(f);
        Lines opened;
        VorlenDatafile *datafile = nullptr;
        ASSERT_EQ(VorlenDatafileOpen(path.c_str(), &CollectHandleLine, &opened, &datafile), VorlenOk);
        int32_t count = -1;
        ASSERT_EQ(VorlenDatafileCount(datafile, &count), VorlenOk);
        for (bool expanded : {false, true}) {
            const auto [items, log] = Classic(&VorlenDataLoad, path, expanded);
            EXPECT_EQ(opened, log) << "the open's lines are the load's";
            ASSERT_EQ(static_cast<size_t>(count), items.size());
            EXPECT_EQ(HandleItemLines(count, expanded,
                                      [&](int32_t i, VorlenFlag x, const char **line) {
                                          return VorlenDatafileItemLine(datafile, i, x, line);
                                      }),
                      items)
                << "expanded " << expanded;
        }
        VorlenDatafileClose(datafile);
    }
}

TEST_F(HandleLines, AnIndexOutsideTheListOrNoPlaceForTheLineIsABadCallThatLogsNothing) {
    const std::string archivePath = Write({"named.forge", NamedArchive});
    const std::string datafilePath = Write({"odd.data", OddDatafile});
    Lines lines;
    VorlenArchive *archive = nullptr;
    VorlenDatafile *datafile = nullptr;
    ASSERT_EQ(VorlenArchiveOpen(archivePath.c_str(), &CollectHandleLine, &lines, &archive), VorlenOk);
    ASSERT_EQ(VorlenDatafileOpen(datafilePath.c_str(), &CollectHandleLine, &lines, &datafile), VorlenOk);
    int32_t entries = 0, items = 0;
    ASSERT_EQ(VorlenArchiveCount(archive, &entries), VorlenOk);
    ASSERT_EQ(VorlenDatafileCount(datafile, &items), VorlenOk);
    // Both handles log into this one vector. Clearing it after the opens lets the check for
    // emptiness near the end cover every bad call on either of them.
    lines.clear();
    for (bool expanded : {false, true}) {
        // `entries` is 5 here, the first index past the last valid one, 4; -1 is the nearest below
        // the range, and the two limits are the farthest out on each side.
        for (int32_t bad : {-1, entries, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()}) {
            // A non-null start value shows that the refused call itself sets the pointer to null.
            const char *line = "unset";
            EXPECT_EQ(VorlenArchiveItemLine(archive, bad, expanded, &line), VorlenBadCall) << bad;
            EXPECT_EQ(line, nullptr);
            // The reason is kept in the handle's error text, even though no line goes to the log.
            EXPECT_STRNE(VorlenArchiveError(archive), "");
            EXPECT_EQ(VorlenArchiveItemInfo(archive, bad), VorlenBadCall) << bad;
        }
        for (int32_t bad : {-1, items}) {
            const char *line = "unset";
            EXPECT_EQ(VorlenDatafileItemLine(datafile, bad, expanded, &line), VorlenBadCall) << bad;
            EXPECT_EQ(line, nullptr);
            EXPECT_STRNE(VorlenDatafileError(datafile), "");
        }
    }
    EXPECT_EQ(VorlenArchiveItemLine(archive, 0, 0, nullptr), VorlenBadCall);
    EXPECT_EQ(VorlenDatafileItemLine(datafile, 0, 0, nullptr), VorlenBadCall);
    EXPECT_EQ(VorlenArchiveItemLine(nullptr, 0, 0, nullptr), VorlenBadCall);
    EXPECT_EQ(VorlenDatafileItemLine(nullptr, 0, 0, nullptr), VorlenBadCall);
    EXPECT_EQ(VorlenArchiveItemInfo(nullptr, 0), VorlenBadCall);
    // The streamed part is evaluated only when the check fails, so front() is never called on an
    // empty vector.
    EXPECT_TRUE(lines.empty()) << lines.front();
    // The handle is still good after a bad call.
    const char *line = nullptr;
    EXPECT_EQ(VorlenArchiveItemLine(archive, 0, 1, &line), VorlenOk);
    // The entry has 64 bytes of content but a listed size of 0, so the expanded line shows the
    // table's number.
    EXPECT_STREQ(line, "small.bin        (0 bytes)");
    VorlenArchiveClose(archive);
    VorlenDatafileClose(datafile);
}

TEST_F(HandleLines, AFileTheHandleCouldNotListHasNoLines) {
    const std::string path = Write({"not.forge", [] { return Bytes(2048, 'x'); }});
    Lines lines;
    VorlenArchive *archive = nullptr;
    // The open reports VorlenNotDone and still hands out a handle. It answers later calls, with
    // even index 0 out of range, and has to be closed like any other.
    ASSERT_EQ(VorlenArchiveOpen(path.c_str(), &CollectHandleLine, &lines, &archive), VorlenNotDone);
    const char *line = "unset";
    EXPECT_EQ(VorlenArchiveItemLine(archive, 0, 0, &line), VorlenBadCall);
    EXPECT_EQ(line, nullptr);
    EXPECT_EQ(VorlenArchiveItemInfo(archive, 0), VorlenBadCall);
    VorlenArchiveClose(archive);
}
