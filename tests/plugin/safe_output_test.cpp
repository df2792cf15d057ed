// Outputs are whole or absent, never written over a file the operation reads, never through a
// link; rebuilds refuse an archive that changed since it was loaded or offsets past 32 bits.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/forge_ops.h"
#include "datafile_builder.h"
#include "forge_builder.h"
#include "io/file_stream.h"
#include "io/output_run.h"
#include "session/session.h"
#include "plugin_log.h"
#include "test_files.h"
#include "vorlen_plugin.h"

namespace fs = std::filesystem;
using forge_fixture::ArchivePlan;
using forge_fixture::Bytes;
using forge_fixture::EntryPlan;
using testing_support::FilesIn;
using testing_support::HashFile;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WorkingFolder;
using testing_support::WriteFile;

namespace {

// A reference to the one log the plug-in's lines are collected in, shared by the tests of this
// program. A test clears it just before the step whose lines it checks, or lines of an earlier
// step would count.
std::vector<std::string> &g_log = testing_support::PluginLog();

// Type ids of the two kinds of record used here. Records of kString carry a string package and are
// extracted as text; a record of kRoot is extracted raw, with the id in its file name: "Item"
// becomes "Item.DA431C16".
constexpr uint32_t kString = 0x6E3C9C6F, kRoot = 0xDA431C16;

EntryPlan Entry(std::string name, Bytes payload) {
    EntryPlan e;
    e.name = std::move(name);
    e.data.content = std::move(payload);
    return e;
}

// A small datafile, as an archive entry holds one and as a replacement brings one.
Bytes SmallDatafile(uint8_t fill) {
    // Only the fill byte tells one of these datafiles from another, so a mix-up of entries shows
    // in the content and not in the size.
    fixtures::DataRecord item{.typeId = kRoot, .name = "Item", .id = 5, .payload = Bytes(300, fill)};
    return fixtures::DatafileBytes(fixtures::HeadRecord(), {item});
}

// Every file under a folder (links as links) with its hash or link target.
std::map<std::string, std::string> Snapshot(const fs::path &folder) {
    std::map<std::string, std::string> out;
    for (const auto &e : fs::recursive_directory_iterator(folder)) {
        // Names are relative to the folder given, so a file of a scene appears as "folder/b.bin"
        // or "outside/victim.bin"; the link test builds its keys in the same form.
        const std::string name = e.path().lexically_relative(folder).string();
        // Links come first because is_regular_file follows them: a link to a file would otherwise
        // be recorded by its target's hash and look like a plain copy. The iterator does not
        // descend into linked folders, and plain folders get no entry of their own.
        if (e.is_symlink())
            out[name] = "link to " + fs::read_symlink(e.path()).string();
        else if (e.is_regular_file())
            out[name] = std::to_string(HashFile(e.path()));
    }
    return out;
}

// Looks at the folder itself and not at its subfolders, and goes by the ".part" ending that the
// writers give their temporary files.
bool HasTemporaryFiles(const fs::path &folder) {
    for (const auto &e : fs::directory_iterator(folder))
        if (e.path().filename().string().ends_with(".part")) return true;
    return false;
}

// True when at least one line collected since the last clear begins with the prefix; the rest of
// the line, often a file name, is left open.
bool Logged(const std::string &prefix) {
    return std::any_of(g_log.begin(), g_log.end(), [&](const std::string &l) { return l.starts_with(prefix); });
}

// The archive "example.forge" and the datafiles in `folder`, the working folder; a file in a
// sibling folder `outside` stands for everything the operations must leave alone.
struct Scene {
    // Builds the tree without the plug-in. Entry 0 bears the archive's own name, so extracting it
    // into the working folder aims at the file being read; entries 1 and 2 are the ordinary ones,
    // and the tests address them by these indices.
    Scene() {
        fs::create_directory(folder);
        fs::create_directory(outside);
        WriteFile(outside / "victim.bin", Bytes(64, 0xEE));
        ArchivePlan plan;
        plan.entries = {Entry("example.forge", SmallDatafile(1)), Entry("b.bin", SmallDatafile(2)),
                        Entry("c.bin", SmallDatafile(3))};
        // Entry 1 is "b.bin"; tests compare its extracted file with these bytes.
        entryBytes = plan.entries[1].data.content;
        WriteFile(archive, forge_fixture::BuildForge(plan).bytes);
        WriteFile(folder / "new.data", SmallDatafile(9));
        // The package is called "Words" and its text is extracted as "Words.txt", which is the
        // name of the datafile that holds it. Extracting item 0 therefore aims at its own source.
        fixtures::DataRecord words{.typeId = kString,
                                   .name = "Words",
                                   .id = 0x77,
                                   .payload = fixtures::StringPackagePayload({{1, u"one"}, {2, u"two"}})};
        WriteFile(folder / "Words.txt", fixtures::DatafileBytes(fixtures::HeadRecord(), {words}));
    }

    // Leaves the archive loaded in the plug-in's session, which VorlenExtract, VorlenRemove and
    // VorlenReplace then work on by index alone. A load also starts a new run without a replace
    // query, so a test that wants a query must set it afterwards.
    bool LoadArchive() {
        ItemCallback cb = &testing_support::IgnoreLine;
        return VorlenLoad(archive.c_str(), &cb, 0) != 0;
    }
    bool LoadDatafile(const fs::path &path) {
        ItemCallback cb = &testing_support::IgnoreLine;
        return VorlenDataLoad(path.c_str(), &cb, 0) != 0;
    }

    // Stays the first member: the paths below are computed from it in order of declaration, and it
    // is destroyed after them.
    TempDir top;
    fs::path folder = top.Path() / "folder";
    fs::path outside = top.Path() / "outside";
    fs::path archive = folder / "example.forge";
    fs::path output = folder / "exampleNEW.forge";
    Bytes entryBytes;
};

// Each test gets a fresh tree of its own through the base class. Tests that need one tree per case
// build further Scene objects inside their loop.
class SafeOutput : public testing::Test, public Scene {
protected:
    void SetUp() override { testing_support::StartPlugin(); }
};

} // namespace

// Each case plants something under an output's name, runs one operation and compares the whole
// tree before and after. A refused operation must change nothing at all; one that writes may
// change only the single name in `regular`.
TEST_F(SafeOutput, LinksAndNamesNeverReachTheSourceOrOutsideTheFolder) {
    struct Case {
        const char *what;
        std::function<void(Scene &)> setup;
        std::function<bool(Scene &)> act;
        // Both the result expected from `act` and the opposite of whether a "Not writing" line is
        // expected.
        bool written;
        const char *regular; // a name in the folder that must then be a plain file
    };

    // A symbolic link under the output's name is replaced by a plain file, since dropping the link
    // does not touch its target. A hard link is refused, since that name is the source itself.
    // Remove and replace act on entry 1 and write "exampleNEW.forge", the archive's name with NEW
    // before the extension.
    const Case cases[] = {
        {"entry named like its archive", nullptr, [](Scene &t) { return t.LoadArchive() && VorlenExtract(0, 0); },
         false, nullptr},
        {"entry named like its archive, dump mode", nullptr,
         [](Scene &t) { return t.LoadArchive() && VorlenExtract(0, 1); }, false, nullptr},
        {"string package named like its datafile", nullptr,
         [](Scene &t) { return t.LoadDatafile(t.folder / "Words.txt") && VorlenDataExtract(0, 0); }, false, nullptr},
        {"NEW.forge a symbolic link to the archive, remove",
         [](Scene &t) { fs::create_symlink("example.forge", t.output); },
         [](Scene &t) { return t.LoadArchive() && VorlenRemove(1); }, true, "exampleNEW.forge"},
        {"NEW.forge a symbolic link to the archive, replace", [](Scene &t) { fs::create_symlink(t.archive, t.output); },
         [](Scene &t) { return t.LoadArchive() && VorlenReplace((t.folder / "new.data").c_str(), 1); }, true,
         "exampleNEW.forge"},
        {"NEW.forge a hard link to the archive, remove", [](Scene &t) { fs::create_hard_link(t.archive, t.output); },
         [](Scene &t) { return t.LoadArchive() && VorlenRemove(1); }, false, nullptr},
        {"NEW.forge a hard link to the archive, replace", [](Scene &t) { fs::create_hard_link(t.archive, t.output); },
         [](Scene &t) { return t.LoadArchive() && VorlenReplace((t.folder / "new.data").c_str(), 1); }, false, nullptr},
        {"replacement file named like the output", [](Scene &t) { fs::copy_file(t.folder / "new.data", t.output); },
         [](Scene &t) { return t.LoadArchive() && VorlenReplace(t.output.c_str(), 1); }, false, nullptr},
        {"datafile NEW a hard link to the datafile",
         [](Scene &t) {
             // The replacement text lies under a name of its own, so that the hard link is the
             // only reason left to refuse.
             WriteFile(t.folder / "Words.src", fixtures::StringPackageText({{1, u"uno"}, {2, u"dos"}}));
             fs::create_hard_link(t.folder / "Words.txt", t.folder / "WordsNEW");
         },
         [](Scene &t) {
             return t.LoadDatafile(t.folder / "Words.txt") && VorlenDataReplace((t.folder / "Words.src").c_str(), 0);
         },
         false, nullptr},
        {"text source named like the datafile's NEW copy",
         [](Scene &t) {
             // Replacing in "Words.txt" writes "WordsNEW", and here that is also the text being
             // read; writing it would destroy the input.
             WriteFile(t.folder / "WordsNEW", fixtures::StringPackageText({{1, u"uno"}, {2, u"dos"}}));
         },
         [](Scene &t) {
             return t.LoadDatafile(t.folder / "Words.txt") && VorlenDataReplace((t.folder / "WordsNEW").c_str(), 0);
         },
         false, nullptr},
        {"a symbolic link in the folder named like an entry",
         [](Scene &t) { fs::create_symlink(t.outside / "victim.bin", t.folder / "b.bin"); },
         [](Scene &t) { return t.LoadArchive() && VorlenExtract(1, 0); }, true, "b.bin"},
        {"a symbolic link to a folder outside named like an entry",
         [](Scene &t) { fs::create_directory_symlink(t.outside, t.folder / "b.bin"); },
         [](Scene &t) { return t.LoadArchive() && VorlenExtract(1, 0); }, true, "b.bin"},
        {"a symbolic link to a folder outside named like a resource's output",
         [](Scene &t) { fs::create_directory_symlink(t.outside, t.folder / "Item.DA431C16"); },
         [](Scene &t) { return t.LoadDatafile(t.folder / "new.data") && VorlenDataExtract(0, 0); }, true,
         "Item.DA431C16"},
        {"a dangling symbolic link named like an entry",
         [](Scene &t) { fs::create_symlink(t.outside / "new.bin", t.folder / "c.bin"); },
         [](Scene &t) { return t.LoadArchive() && VorlenExtract(2, 0); }, true, "c.bin"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new scene for each case, so that links and outputs of one case cannot reach the next.
        // It is declared before the working folder guard and so outlives it.
        Scene t;
        WorkingFolder work(t.folder);
        if (c.setup) c.setup(t);
        // Taken after the setup, so that the planted links and files belong to the expected state.
        const auto before = Snapshot(t.top.Path());
        g_log.clear();
        EXPECT_EQ(c.act(t), c.written);
        // A refusal is no error: it is told by a log line and the result, and the last error stays
        // empty. A failed write, by contrast, sets it.
        EXPECT_STREQ(VorlenLastError(), "");
        EXPECT_EQ(Logged("! Not writing "), !c.written);
        EXPECT_FALSE(HasTemporaryFiles(t.folder));
        auto after = Snapshot(t.top.Path());
        if (c.regular) {
            const fs::path made = t.folder / c.regular;
            // symlink_status looks at the name itself; plain status would follow a link that is
            // still there and report the kind of its target.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(made)));
            const std::string key = std::string("folder/") + c.regular;
            // The one name that may change is taken out of both snapshots, where it was "link to
            // ..." before and is a hash now. What remains, the victim outside included, must be
            // equal.
            after.erase(key);
            auto expected = before;
            expected.erase(key);
            EXPECT_EQ(after, expected);
            // Of the files written here only this one has its content at hand, in entryBytes.
            if (std::string(c.regular) == "b.bin") EXPECT_EQ(ReadFile(made), t.entryBytes);
        } else {
            EXPECT_EQ(after, before);
        }
    }
}

namespace {

// Files may grow to `limit` bytes while the scope lives. The plug-in ignores SIGXFSZ from its
// load on, so that a write past the limit fails with EFBIG, as on a full disk, instead of ending
// the process: these tests would die otherwise.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // Only the soft limit is lowered. A process may raise that again up to the hard limit,
        // whereas lowering the hard limit could not be undone without privileges.
        rlimit lowered = saved_;
        lowered.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // Puts the old limit back when the scope ends, also when it is left by an exception, so later
    // writes of the test are not cut short.
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_{};
};

} // namespace

TEST_F(SafeOutput, AFailedWriteLeavesNothingUnderTheFinalName) {
    // Entries big enough to pass the limit, and an earlier file under each output's name.
    ArchivePlan plan;
    // The big entry is 300,000 bytes against a limit of 65,536. The rebuilds work on entry 1, the
    // small one, so the big entry stays in their output and they run into the limit too.
    plan.entries = {Entry("big.bin", forge_fixture::NoiseBytes(300000, 4)), Entry("small.bin", Bytes(100, 1))};
    WriteFile(archive, forge_fixture::BuildForge(plan).bytes);
    const Bytes old{'o', 'l', 'd'};
    struct Case {
        const char *what;
        const char *name;
        std::function<bool()> act;
    };
    const Case cases[] = {
        {"extraction", "big.bin", [] { return VorlenExtract(0, 0) != 0; }},
        {"dump", "big.bin", [] { return VorlenExtract(0, 1) != 0; }},
        {"remove", "exampleNEW.forge", [] { return VorlenRemove(1) != 0; }},
        {"replace", "exampleNEW.forge", [this] { return VorlenReplace((folder / "new.data").c_str(), 1) != 0; }},
    };
    WorkingFolder work(folder);
    ASSERT_TRUE(LoadArchive());
    for (bool existing : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (existing ? ", over an earlier file" : ""));
            // Clears what the previous case left, because extraction and dump share "big.bin"
            // while remove and replace share "exampleNEW.forge".
            fs::remove(folder / c.name);
            if (existing) WriteFile(folder / c.name, old);
            const uint64_t sourceHash = HashFile(archive);
            bool ok = true;
            {
                // The limit covers the operation alone. The test's own WriteFile above and the
                // checks below run without it.
                FileSizeLimit limit(64 * 1024);
                ok = c.act();
            }
            EXPECT_FALSE(ok);
            EXPECT_NE(std::string(VorlenLastError()), "");
            // Without an earlier file the name must stay free; with one, the file must still be
            // there, and the next check finds its old bytes.
            EXPECT_EQ(fs::exists(folder / c.name), existing);
            if (existing) EXPECT_EQ(ReadFile(folder / c.name), old);
            EXPECT_FALSE(HasTemporaryFiles(folder));
            EXPECT_EQ(HashFile(archive), sourceHash);
        }
    }
    // Without the limit the same operations write their files whole.
    g_log.clear();
    // The archive is not loaded again, so this also shows that the session still works after the
    // failures. The last round left "old" under this name, which is now replaced.
    EXPECT_EQ(VorlenExtract(0, 0), 1);
    EXPECT_EQ(ReadFile(folder / "big.bin"), plan.entries[0].data.content);
}

TEST_F(SafeOutput, RebuildsRefuseAnArchiveChangedSinceItWasLoaded) {
    struct Case {
        const char *what;
        std::function<void(const fs::path &)> change;
    };
    const Case cases[] = {
        {"grown by a byte",
         [](const fs::path &p) {
             // One byte more at the end leaves the entries where they were; only the file as a
             // whole differs from the one loaded.
             Bytes b = ReadFile(p);
             b.push_back(0);
             WriteFile(p, b);
         }},
        {"truncated", [](const fs::path &p) { fs::resize_file(p, fs::file_size(p) / 2); }},
        {"touched", [](const fs::path &p) { fs::last_write_time(p, fs::last_write_time(p) + std::chrono::hours(1)); }},
        {"swapped for a copy with the same size and time",
         [](const fs::path &p) {
             // Size and modification time are carried over and the rename puts another file under
             // the name, so a comparison of those two values alone would let this pass.
             const fs::path copy = p.string() + ".copy";
             fs::copy_file(p, copy);
             fs::last_write_time(copy, fs::last_write_time(p));
             fs::rename(copy, p);
         }},
    };
    WorkingFolder work(folder);
    const Bytes pristine = ReadFile(archive);
    for (const Case &c : cases) {
        for (bool replace : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (replace ? ", replace" : ", remove"));
            // The order matters: restore, load, then change. Loading after the change would take
            // the changed file as the reference, and without restoring, the changes of earlier
            // cases would pile up.
            WriteFile(archive, pristine);
            ASSERT_TRUE(LoadArchive());
            c.change(archive);
            g_log.clear();
            const bool ok = replace ? VorlenReplace((folder / "new.data").c_str(), 1) : VorlenRemove(1);
            EXPECT_FALSE(ok);
            EXPECT_TRUE(Logged("! The archive has changed since it was loaded")) << g_log.back();
            // Means something because no pass of the loop writes the output; the first one that
            // does comes after it.
            EXPECT_FALSE(fs::exists(output));
        }
    }
    // Unchanged, both write.
    WriteFile(archive, pristine);
    ASSERT_TRUE(LoadArchive());
    EXPECT_EQ(VorlenRemove(1), 1);
    // Remove and replace write the same "exampleNEW.forge", and within one run a second, different
    // output of a name is refused. A new run sees the file as an earlier one and, without a query,
    // replaces it.
    VorlenBeginRun(nullptr, nullptr);
    EXPECT_EQ(VorlenReplace((folder / "new.data").c_str(), 1), 1);
}

TEST_F(SafeOutput, ReplaceRefusesMoreRecordsThanTheIndexCounts) {
    WorkingFolder work(folder);
    ASSERT_TRUE(LoadArchive());
    // 65535 is the largest count that 16 bits hold, so the pair tests both sides of the limit.
    for (uint32_t count : {65535u, 65536u}) {
        // Records of 13 + 4 bytes: type id, size 4, no name, marker, id.
        Bytes file;
        for (uint32_t i = 0; i < count; ++i) {
            // The three values take 12 bytes, the marker byte makes 13 and the id 17, so 65,535
            // records come to 1,114,095 bytes. The size field counts the 4 bytes of the id only.
            for (uint32_t v : {kRoot, 4u, 0u})
                fixtures::PutU32(file, v);
            file.push_back(0);
            fixtures::PutU32(file, i);
        }
        WriteFile(folder / "many.data", file);
        // The accepted count leaves an output behind; without this its absence after the refused
        // count could not be checked.
        fs::remove(output);
        g_log.clear();
        const bool ok = VorlenReplace((folder / "many.data").c_str(), 1) != 0;
        EXPECT_EQ(ok, count <= 65535) << count;
        EXPECT_EQ(fs::exists(output), ok) << count;
        // The refused count is the only one whose line is expected, hence the fixed number in the
        // text.
        EXPECT_EQ(Logged("! The new file holds 65536 records"), !ok) << count;
    }
}

// The plan lists new offsets for the entries after `index`. They all move by what the new
// container reaches past the next entry, or stay if it fits. With the next entry at 4096 and an
// end of 6144 the shift is 2048, so 0xFFFF0000 becomes 0xFFFF0800.
TEST(ReplaceOffsets, LaterEntriesMoveTogetherAndNeverPast32Bits) {
    auto entries = [](std::vector<uint32_t> offsets) {
        std::vector<irvane::forgeentry> out;
        for (uint32_t o : offsets)
            out.push_back({.dataoffset = o});
        return out;
    };
    using Plan = std::optional<std::vector<uint32_t>>;
    struct Case {
        const char *what;
        std::vector<uint32_t> offsets;
        size_t index;
        // 64 bits wide, since a container may end past 4 GiB: that is allowed for the last entry,
        // because only offsets must fit in 32 bits.
        uint64_t containerEnd;
        // No value means that the replacement is refused; an empty list means that it is allowed
        // and there is nothing to move.
        Plan planned;
    };
    // Around the limit the shift is 4096 - 2048 = 0x800: 0xFFFFF7FF becomes 0xFFFFFFFF, the last
    // value that fits, while 0xFFFFF800 would become 0x100000000 and the plan is refused.
    const Case cases[] = {
        {"fits before the next entry", {0, 4096, 0xFFFF0000}, 0, 4096, std::vector<uint32_t>{4096, 0xFFFF0000}},
        {"ends before the next entry", {0, 8192, 10240}, 0, 6144, std::vector<uint32_t>{8192, 10240}},
        {"grows by a page", {0, 4096, 0xFFFF0000}, 0, 6144, std::vector<uint32_t>{6144, 0xFFFF0800}},
        {"last offset exactly at the limit", {0, 2048, 0xFFFFF7FF}, 0, 4096, std::vector<uint32_t>{4096, 0xFFFFFFFF}},
        {"last offset one past the limit", {0, 2048, 0xFFFFF800}, 0, 4096, std::nullopt},
        {"20 MB into a 3.99 GiB archive", {0, 2048, 4284000000u}, 0, 20000768, std::nullopt},
        {"a middle entry grows", {0, 2048, 4096, 0xFFFFE000}, 1, 0x2000, std::vector<uint32_t>{0x2000, 0xFFFFF000}},
        {"the last entry past 4 GiB moves nothing", {0, 0xFFFFF000}, 1, uint64_t{1} << 33, std::vector<uint32_t>{}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(irvane::PlanReplaceOffsets(entries(c.offsets), c.index, c.containerEnd), c.planned) << c.what;
}

TEST_F(SafeOutput, ADatafileThatShrankSinceListingWritesNothing) {
    WorkingFolder work(folder);
    fixtures::DataRecord words{.typeId = kString,
                               .name = "Words",
                               .id = 0x77,
                               .payload = fixtures::StringPackagePayload({{1, u"one"}, {2, u"two"}})};
    fixtures::DataRecord raw{.typeId = kRoot, .name = "Raw", .id = 1, .payload = Bytes(400, 7)};
    const Bytes whole = fixtures::DatafileBytes(fixtures::HeadRecord(), {words, raw});
    const fs::path data = folder / "Shrink.data";
    for (int32_t index : {0, 1}) {
        for (bool dump : {false, true}) {
            SCOPED_TRACE(std::to_string(index) + (dump ? " dump" : ""));
            WriteFile(data, whole);
            // The listing must see the whole file; the shrinking below then makes the listed sizes
            // untrue. For item 0 the cut of 430 takes the raw record and 6 bytes of the package,
            // for item 1 the cut of 100 stays within the raw record.
            ASSERT_TRUE(LoadDatafile(data));
            // The raw record is the last 424 bytes; 430 less cuts into the string package.
            fs::resize_file(data, whole.size() - (index == 0 ? 430 : 100));
            // Listed after the shrinking and before the extraction, so a partial or temporary file
            // left by the extraction would show as a difference.
            const auto before = FilesIn(folder);
            g_log.clear();
            EXPECT_EQ(VorlenDataExtract(index, dump ? 1 : 0), 0);
            EXPECT_TRUE(Logged("! The datafile is shorter than when it was listed"));
            EXPECT_EQ(FilesIn(folder), before);
        }
    }
}

TEST(Writers, PositionedWritesOutsideWhatWasWrittenThrow) {
    irvane::MemoryWriter memory;
    memory.Zeros(8);
    // With 8 bytes written, a 32-bit value at 4 fills bytes 4 to 7 and just fits. At 5 it would
    // need byte 8, as would a 16-bit value at 7.
    memory.U32At(4, 1);
    EXPECT_THROW(memory.U32At(5, 1), std::out_of_range);
    EXPECT_THROW(memory.U16At(7, 1), std::out_of_range);
    // The end of this write wraps around: UINT64_MAX - 1 plus 4 is 2 in 64 bits, which a check of
    // position plus size against 8 would accept.
    EXPECT_THROW(memory.U32At(UINT64_MAX - 1, 1), std::out_of_range);

    TempDir dir;
    irvane::FileWriter file(irvane::SessionRun(), (dir.Path() / "out.bin").string());
    file.Zeros(8);
    // Values are stored with the low byte first, so this one gives the bytes 1, 2, 3, 4 at
    // positions 4 to 7, as expected below.
    file.U32At(4, 0x04030201);
    // Bytes 6 to 9 would pass the end. The refused write must leave the writer usable and its
    // bytes unchanged, which the comparison of the whole file shows.
    EXPECT_THROW(file.U32At(6, 1), std::out_of_range);
    // A large block after a small one goes in order and whole.
    Bytes large = forge_fixture::NoiseBytes(1 << 20, 3);
    file.Write(large);
    file.Close();
    Bytes expected{0, 0, 0, 0, 1, 2, 3, 4};
    expected.insert(expected.end(), large.begin(), large.end());
    EXPECT_EQ(ReadFile(dir.Path() / "out.bin"), expected);
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"out.bin"});
}

TEST(Writers, NothingStandsUnderTheFinalNameBeforeClose) {
    TempDir dir;
    const fs::path path = dir.Path() / "out.bin";
    {
        // The writer is never closed in this scope: Close is what gives the file its name, and the
        // destructor alone must discard the 100 bytes.
        irvane::FileWriter file(irvane::SessionRun(), path.string());
        file.Write(Bytes(100, 1));
        EXPECT_FALSE(fs::exists(path));
    }
    // Dropped without Close: no file, no temporary file.
    EXPECT_TRUE(FilesIn(dir.Path()).empty());
}

// A new name is written without one and linked at Close only while it is still free; whatever
// takes it meanwhile is judged at Close as it would have been at the start.
TEST(Writers, ANameTakenWhileAnOutputIsWrittenIsJudgedAtClose) {
    struct Case {
        const char *what;
        // Called between Write and Close, when the writer has already begun with a free name.
        std::function<void(irvane::OutputRun &, const fs::path &, const fs::path &outside)> take;
        bool written;
    };
    // A file or a link that turned up meanwhile is replaced, the link without touching its target.
    // A folder cannot be replaced, and an earlier output of the same run under another owner key
    // is a clash.
    const Case cases[] = {
        {"a file", [](irvane::OutputRun &, const fs::path &p, const fs::path &) { WriteFile(p, Bytes(3, 9)); }, true},
        {"a link to a file outside",
         [](irvane::OutputRun &, const fs::path &p, const fs::path &outside) { fs::create_symlink(outside, p); }, true},
        {"a folder", [](irvane::OutputRun &, const fs::path &p, const fs::path &) { fs::create_directory(p); }, false},
        {"an earlier output of the run",
         [](irvane::OutputRun &run, const fs::path &p, const fs::path &) {
             // Uses the same run on purpose: in another run this would count as a file from before
             // and be replaced. The differing owner keys make the two outputs distinct.
             irvane::FileWriter earlier(run, p.string(), irvane::Durability::Cached, "earlier item");
             earlier.Write(Bytes(7, 4));
             earlier.Close();
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path path = dir.Path() / "out.bin", outside = dir.Path() / "outside" / "victim.bin";
        fs::create_directory(outside.parent_path());
        WriteFile(outside, Bytes(5, 1));
        irvane::CollectingDiagnostics log;
        irvane::OutputRun run(log);
        bool closed = false;
        {
            irvane::FileWriter writer(run, path.string(), irvane::Durability::Cached, "this item");
            writer.Write(Bytes(100, 2));
            c.take(run, path, outside);
            try {
                writer.Close();
                closed = true;
            } catch (const irvane::OutputRefused &) {
            }
        }
        EXPECT_EQ(closed, c.written);
        EXPECT_EQ(ReadFile(outside), Bytes(5, 1));
        if (c.written) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
            EXPECT_EQ(ReadFile(path), Bytes(100, 2));
        }
        EXPECT_FALSE(HasTemporaryFiles(dir.Path()));
    }
}

// A writer that looks at its name only when it links the finished file applies the rules of one
// that looks first: the same refusals, the query asked once, nothing under the name before Close,
// and no line about an unfinished output for a refusal.
TEST(Writers, ANameLookedAtByTheLinkFacesTheSameRules) {
    struct Case {
        const char *what;
        std::function<void(irvane::OutputRun &, const fs::path &, const fs::path &outside)> stand;
        bool answer; // the query's
        size_t bytes;
        std::optional<irvane::Refusal> refused;
        // How often the query is asked: once for a file or link that could be replaced, never for
        // a free name. A folder, the source and an earlier output are refused whatever the answer,
        // so these cases answer yes and still expect no question.
        int asked;
    };
    // The standing file has three bytes of 9, the same as the source and the earlier output below,
    // so one comparison at the end serves the refused cases that leave a file.
    const auto file = [](irvane::OutputRun &, const fs::path &p, const fs::path &) { WriteFile(p, Bytes(3, 9)); };
    const auto none = [](irvane::OutputRun &, const fs::path &, const fs::path &) {};
    const Case cases[] = {
        {"a free name", none, false, 100, std::nullopt, 0},
        {"a file, replaced", file, true, 100, std::nullopt, 1},
        {"a file, kept", file, false, 100, irvane::Refusal::Kept, 1},
        {"a file, kept, larger than the buffer", file, false, 1 << 20, irvane::Refusal::Kept, 1},
        {"a link to a file outside, replaced",
         [](irvane::OutputRun &, const fs::path &p, const fs::path &outside) { fs::create_symlink(outside, p); }, true,
         100, std::nullopt, 1},
        {"a folder", [](irvane::OutputRun &, const fs::path &p, const fs::path &) { fs::create_directory(p); }, true,
         100, irvane::Refusal::NotWritable, 0},
        {"the file the run reads",
         [](irvane::OutputRun &run, const fs::path &p, const fs::path &) {
             WriteFile(p, Bytes(3, 9));
             run.NoteSource(p.string());
         },
         true, 100, irvane::Refusal::Source, 0},
        {"an earlier output of the run",
         [](irvane::OutputRun &run, const fs::path &p, const fs::path &) {
             irvane::FileWriter earlier(run, p.string(), irvane::Durability::Cached, "earlier item");
             earlier.Write(Bytes(3, 9));
             earlier.Close();
         },
         true, 100, irvane::Refusal::Collision, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path path = dir.Path() / "out.bin", outside = dir.Path() / "outside" / "victim.bin";
        fs::create_directory(outside.parent_path());
        WriteFile(outside, Bytes(5, 1));
        irvane::CollectingDiagnostics log;
        irvane::OutputRun run(log);
        // Counts the questions; the comma expression in the query raises the count and then gives
        // the answer of the case.
        int asked = 0;
        // The run begins before `stand` is called, because the source noted there and the earlier
        // output written there must belong to this run.
        run.Begin([&](const std::string &) { return ++asked, c.answer; });
        c.stand(run, path, outside);
        // Recorded before the writer exists. Only for a free name does it make sense to ask that
        // nothing appears before Close; symlink_status makes a link count as taken.
        const bool free = !fs::exists(fs::symlink_status(path));
        const Bytes bytes = forge_fixture::NoiseBytes(c.bytes, 4);
        std::optional<irvane::Refusal> refused;
        {
            // Construction, Write and Close are all inside, as the refusal may come from more than
            // one of them: data larger than the buffer can bring the name into play before Close.
            try {
                irvane::FileWriter writer(run, path.string(), irvane::Durability::Cached, "this item",
                                          irvane::NameLook::AtLink);
                writer.Write(bytes);
                if (free) EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
                writer.Close();
            } catch (const irvane::OutputRefused &e) {
                refused = e.code;
            }
        }
        EXPECT_EQ(refused, c.refused);
        EXPECT_EQ(asked, c.asked);
        // The refusal reaches the caller as an exception with its code, and the writer adds no
        // line of its own.
        EXPECT_TRUE(log.lines.empty()) << log.lines.front();
        EXPECT_EQ(ReadFile(outside), Bytes(5, 1));
        if (!c.refused) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
            EXPECT_EQ(ReadFile(path), bytes);
        } else if (fs::is_regular_file(fs::symlink_status(path))) {
            // Whatever plain file stood there must be untouched. For the refused folder there is
            // no file to read and this branch is skipped.
            EXPECT_EQ(ReadFile(path), Bytes(3, 9));
        }
        EXPECT_FALSE(HasTemporaryFiles(dir.Path()));
    }
}

TEST(Readers, OnlyPlainFilesAreOpened) {
    TempDir dir;
    const fs::path fifo = dir.Path() / "pipe.forge";
    // Nobody writes to this pipe, so a plain blocking open for reading would wait forever: the
    // loaders must find out the kind of file without such an open.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    testing_support::StartPlugin();
    ItemCallback cb = &testing_support::IgnoreLine;
    const std::pair<fs::path, const char *> cases[] = {
        {fifo, "it is a FIFO, not a plain file"},
        {dir.Path(), "it is a folder, not a plain file"},
        {"/dev/null", "it is a device, not a plain file"},
    };
    for (const auto &[path, text] : cases) {
        // Archive and datafile loads are both tried on each path and must name the kind of file in
        // the last error.
        EXPECT_EQ(VorlenLoad(path.c_str(), &cb, 0), 0) << path;
        EXPECT_NE(std::string(VorlenLastError()).find(text), std::string::npos) << VorlenLastError();
        EXPECT_EQ(VorlenDataLoad(path.c_str(), &cb, 0), 0) << path;
        EXPECT_NE(std::string(VorlenLastError()).find(text), std::string::npos) << VorlenLastError();
    }
}

namespace {

// A host's replace query: records each path asked about and answers from a queue (yes when it
// runs out).
struct Query {
    // Tests compare this with the full paths they expect, in the order asked.
    std::vector<std::string> asked;
    std::vector<bool> answers;
    static VorlenFlag Answer(void *user, const char *path) {
        auto &q = *static_cast<Query *>(user);
        // The index is taken before the path is added, so the first question uses answers[0]. With
        // {false, true} the replies are 0, 1 and from then on 1.
        const size_t n = q.asked.size();
        q.asked.emplace_back(path);
        return n < q.answers.size() && !q.answers[n] ? 0 : 1;
    }
};

// The line for an answer of no. For an extraction the name is the entry's own, while the query
// gets the full path.
std::string Kept(const std::string &name) {
    return "! Not writing \"" + name + "\": a file of that name is there already and is kept.";
}

} // namespace

TEST_F(SafeOutput, TheQueryDecidesOverFilesTheRunDidNotWrite) {
    WorkingFolder work(folder);
    const Bytes old{'o', 'l', 'd'};
    WriteFile(folder / "b.bin", old);
    ASSERT_TRUE(LoadArchive());
    // No for the first extraction of "b.bin", yes for the second; the extraction of "c.bin" in
    // between uses up no answer, as nothing stands there.
    Query query{.answers = {false, true}};
    VorlenBeginRun(&Query::Answer, &query);
    g_log.clear();
    // No: the file stays and the item is not written; nothing there: no question.
    EXPECT_EQ(VorlenExtract(1, 0), 0);
    EXPECT_STREQ(VorlenLastError(), "");
    EXPECT_EQ(g_log.back(), Kept("b.bin"));
    EXPECT_EQ(ReadFile(folder / "b.bin"), old);
    EXPECT_EQ(VorlenExtract(2, 0), 1);
    EXPECT_EQ(query.asked, std::vector<std::string>{(folder / "b.bin").string()});
    // Yes: replaced; once written by the run, the name is the run's and is not asked about again.
    EXPECT_EQ(VorlenExtract(1, 0), 1);
    EXPECT_EQ(ReadFile(folder / "b.bin"), entryBytes);
    // The dump of the same entry is another output under a name this run has written, so it is
    // refused as a clash; the count of questions stays at two.
    EXPECT_EQ(VorlenExtract(1, 1), 0);
    EXPECT_EQ(query.asked.size(), 2u);
    EXPECT_FALSE(HasTemporaryFiles(folder));

    // A run without a query, and a load, which starts a run without one, replace as before.
    for (bool load : {false, true}) {
        WriteFile(folder / "b.bin", old);
        if (load) {
            // The query is set first and the load then drops it. If it survived, the extraction
            // below would ask a third time and the count at the end would be 3.
            VorlenBeginRun(&Query::Answer, &query);
            ASSERT_TRUE(LoadArchive());
        } else {
            VorlenBeginRun(nullptr, nullptr);
        }
        EXPECT_EQ(VorlenExtract(1, 0), 1) << load;
        EXPECT_EQ(ReadFile(folder / "b.bin"), entryBytes) << load;
    }
    EXPECT_EQ(query.asked.size(), 2u);
}

TEST_F(SafeOutput, TheTextureSetDumpIsAskedForOncePerRun) {
    WorkingFolder work(folder);
    auto set = [](const char *name, uint32_t first) {
        Bytes payload;
        // Three successive identifiers from `first`: set A holds 1, 2 and 3, set B holds 4, 5 and
        // 6. The first is the diffuse one, so 00000001 and 00000004 in the dump tell the two sets
        // apart.
        for (uint32_t v : {first, first + 1, first + 2})
            fixtures::PutU32(payload, v);
        return fixtures::DataRecord{.typeId = 0xD70E6670, .name = name, .id = first, .payload = payload};
    };
    const fs::path data = folder / "Sets.data";
    WriteFile(data, fixtures::DatafileBytes(fixtures::HeadRecord(), {set("A", 1), set("B", 4)}));
    // The sets of a datafile share one dump, named after the datafile: "Sets.data" gives
    // "Setsdump.txt".
    const fs::path dump = folder / "Setsdump.txt";
    WriteFile(dump, Bytes{'m', 'i', 'n', 'e'});
    ASSERT_TRUE(LoadDatafile(data));
    // No comes first, so the file still reads "mine" when the second round begins and is there to
    // be replaced.
    for (bool yes : {false, true}) {
        Query query{.answers = {yes, yes}};
        VorlenBeginRun(&Query::Answer, &query);
        g_log.clear();
        EXPECT_EQ(VorlenDataExtract(0, 0), yes);
        EXPECT_EQ(VorlenDataExtract(1, 0), yes);
        // Kept, the dump is asked about for every set; replaced, only before the first.
        EXPECT_EQ(query.asked, std::vector<std::string>(yes ? 1 : 2, dump.string()));
        const Bytes bytes = ReadFile(dump);
        const std::string text(bytes.begin(), bytes.end());
        // After a yes both sets must be found: the second is added to the dump that the first
        // began and does not replace it.
        EXPECT_EQ(text.find("Diffuse identifier = 00000004") != std::string::npos, yes) << text;
        EXPECT_EQ(text.find("Diffuse identifier = 00000001") != std::string::npos, yes) << text;
        if (!yes) EXPECT_EQ(text, "mine");
    }
}

TEST_F(SafeOutput, AFolderUnderAnOutputNameFailsThatItemOnly) {
    struct Case {
        const char *what;
        const char *blocked;
        std::function<bool(Scene &)> act;
    };
    const Case cases[] = {
        {"extraction", "b.bin", [](Scene &) { return VorlenExtract(1, 0) != 0; }},
        {"dump", "b.bin", [](Scene &) { return VorlenExtract(1, 1) != 0; }},
        {"remove", "exampleNEW.forge", [](Scene &) { return VorlenRemove(1) != 0; }},
        {"replace", "exampleNEW.forge",
         [](Scene &t) { return VorlenReplace((t.folder / "new.data").c_str(), 1) != 0; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scene t;
        WorkingFolder work(t.folder);
        fs::create_directory(t.folder / c.blocked);
        ASSERT_TRUE(t.LoadArchive());
        g_log.clear();
        // A folder in the way is a refusal of this one item, told by the log line below, and so
        // the last error stays empty.
        EXPECT_FALSE(c.act(t));
        EXPECT_STREQ(VorlenLastError(), "");
        // Rebuilds name their output by the archive's full path, extractions by the entry's name.
        const std::string shown = c.blocked[0] == 'e' ? (t.folder / c.blocked).string() : std::string(c.blocked);
        EXPECT_EQ(g_log.back(), "! Not writing \"" + shown + "\": a folder has that name.");
        EXPECT_TRUE(fs::is_directory(t.folder / c.blocked));
        EXPECT_FALSE(HasTemporaryFiles(t.folder));
        // The next item goes on as usual.
        EXPECT_EQ(VorlenExtract(2, 0), 1);
    }
}

TEST_F(SafeOutput, LeftoversOfKilledWritersGoOnlyForTheNamesWritten) {
    WorkingFolder work(folder);
    // A run of its own: an earlier test's run may have written a file whose inode b.bin now has.
    VorlenBeginRun(nullptr, nullptr);
    // A writer killed while it replaced b.bin leaves its temporary file (a new name is written
    // without one, which leaves nothing).
    WriteFile(folder / "b.bin", Bytes(3, 1));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child's process id becomes part of the temporary file's name, which the names made
        // up below rely on.
        irvane::FileWriter writer(irvane::SessionRun(), (folder / "b.bin").string());
        writer.Write(Bytes(300000, 5));
        // SIGKILL cannot be caught, so no destructor runs and the temporary file stays, as after a
        // crash.
        raise(SIGKILL);
    }
    int status = 0;
    // Also reaps the child. Until then its process id would still be taken, and the leftover could
    // not count as that of a dead writer.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::vector<std::string> left;
    for (const auto &e : fs::directory_iterator(folder))
        if (e.path().filename().string().ends_with(".part")) left.push_back(e.path().filename().string());
    // Exactly one, so left[0] below is the killed writer's file and there is no leftover from
    // elsewhere.
    ASSERT_EQ(left.size(), 1u);
    // The parent of this process serves as a writer that still runs; this process's own id stands
    // for a leftover that bears it although no output here is using that name.
    const std::string dead = std::to_string(child), self = std::to_string(getpid()), alive = std::to_string(getppid());
    const std::vector<std::string> gone = {left[0], ".b.bin." + self + "-7-ff-0.part"};
    // Each name misses one condition for removal: a dead writer, the name being written, or the
    // exact form with leading dot, id, three further parts and the ".part" ending.
    const std::vector<std::string> kept = {
        ".b.bin." + alive + "-0-1a-0.part", // its writer still runs
        ".c.bin." + dead + "-0-1a-0.part",  // a name this run does not write
        ".b.bin." + dead + ".part",         // not the writers' own form
        "b.bin." + dead + "-0-1a-0.part",   ".b.bin." + dead + "-0-1a-0.partial",
    };
    // Creates the made-up names only; the killed writer's own file exists already and is kept as
    // it was left.
    for (const std::vector<std::string> *names : {&gone, &kept})
        for (const std::string &name : *names)
            if (!fs::exists(folder / name)) WriteFile(folder / name, Bytes(10, 1));
    ASSERT_TRUE(LoadArchive());
    // Writing "b.bin" is what sets off the clearing, and only for leftovers of that name.
    EXPECT_EQ(VorlenExtract(1, 0), 1);
    EXPECT_EQ(ReadFile(folder / "b.bin"), entryBytes);
    for (const std::string &name : gone)
        EXPECT_FALSE(fs::exists(folder / name)) << name;
    for (const std::string &name : kept)
        EXPECT_TRUE(fs::exists(folder / name)) << name;
}

TEST(Writers, OwnerKeysTellTheSameOutputFromAClash) {
    TempDir dir;
    const std::string path = (dir.Path() / "T.tga").string();
    const std::string key = irvane::DatafileItemKey(3, "TGA");
    EXPECT_EQ(key, "datafile item 3 as TGA");
    auto write = [&](const std::string &owner, uint8_t fill) {
        irvane::FileWriter out(irvane::SessionRun(), path, irvane::Durability::Cached, owner);
        out.Write(Bytes(8, fill));
        out.Close();
    };
    irvane::BeginRun(nullptr, nullptr);
    // Asked before the first write: the key alone does not count, only an output finished under it
    // in this run.
    EXPECT_FALSE(irvane::SessionRun().Wrote(path, key));
    write(key, 1);
    EXPECT_TRUE(irvane::SessionRun().Wrote(path, key));
    EXPECT_FALSE(irvane::SessionRun().Wrote(path, irvane::DatafileItemKey(4, "TGA")));
    // The same key again is the same output; the key of an enclosing scope counts as given.
    write(key, 2);
    {
        // While this object lives, a writer without an owner takes its key, so the write below
        // passes as the same output. After the scope the same call has no key and is refused
        // further down.
        irvane::OutputOwner owner(irvane::SessionRun(), key);
        write("", 3);
    }
    EXPECT_EQ(ReadFile(path), Bytes(8, 3));
    // Another key, or none, is another output of the same name.
    EXPECT_THROW(write(irvane::DatafileItemKey(4, "TGA"), 4), irvane::OutputRefused);
    EXPECT_THROW(write("", 4), irvane::OutputRefused);
    // The refused writes carried the fill 4; the file still holds 3 from the last accepted one.
    EXPECT_EQ(ReadFile(path), Bytes(8, 3));
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"T.tga"});
    // A new run starts with nothing written.
    irvane::BeginRun(nullptr, nullptr);
    // The file is still on the disk, but the new run does not count it as its own. With no query
    // set, the write without a key then replaces it.
    EXPECT_FALSE(irvane::SessionRun().Wrote(path, key));
    write("", 5);
    EXPECT_EQ(ReadFile(path), Bytes(8, 5));
}
