// Outputs are whole or absent, never written over a file the operation reads, never through a
// link; rebuilds refuse an archive that changed since it was loaded or offsets past 32 bits.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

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

std::vector<std::string> &g_log = testing_support::PluginLog();

constexpr uint32_t kString = 0x6E3C9C6F, kRoot = 0xDA431C16;

EntryPlan Entry(std::string name, Bytes payload) {
    EntryPlan e;
    e.name = std::move(name);
    e.data.content = std::move(payload);
    return e;
}

// A small datafile, as an archive entry holds one and as a replacement brings one.
Bytes SmallDatafile(uint8_t fill) {
    fixtures::DataRecord item{.typeId = kRoot, .name = "Item", .id = 5, .payload = Bytes(300, fill)};
    return fixtures::DatafileBytes(fixtures::HeadRecord(), {item});
}

// Every file under a folder (links as links) with its hash or link target.
std::map<std::string, std::string> Snapshot(const fs::path &folder) {
    std::map<std::string, std::string> out;
    for (const auto &e : fs::recursive_directory_iterator(folder)) {
        const std::string name = e.path().lexically_relative(folder).string();
        if (e.is_symlink())
            out[name] = "link to " + fs::read_symlink(e.path()).string();
        else if (e.is_regular_file())
            out[name] = std::to_string(HashFile(e.path()));
    }
    return out;
}

bool HasTemporaryFiles(const fs::path &folder) {
    for (const auto &e : fs::directory_iterator(folder))
        if (e.path().filename().string().ends_with(".part")) return true;
    return false;
}

bool Logged(const std::string &prefix) {
    return std::any_of(g_log.begin(), g_log.end(), [&](const std::string &l) { return l.starts_with(prefix); });
}

// The archive "example.forge" and the datafiles in `folder`, the working folder; a file in a
// sibling folder `outside` stands for everything the operations must leave alone.
struct Scene {
    Scene() {
        fs::create_directory(folder);
        fs::create_directory(outside);
        WriteFile(outside / "victim.bin", Bytes(64, 0xEE));
        ArchivePlan plan;
        plan.entries = {Entry("example.forge", SmallDatafile(1)), Entry("b.bin", SmallDatafile(2)),
                        Entry("c.bin", SmallDatafile(3))};
        entryBytes = plan.entries[1].data.content;
        WriteFile(archive, forge_fixture::BuildForge(plan).bytes);
        WriteFile(folder / "new.data", SmallDatafile(9));
        fixtures::DataRecord words{.typeId = kString,
                                   .name = "Words",
                                   .id = 0x77,
                                   .payload = fixtures::StringPackagePayload({{1, u"one"}, {2, u"two"}})};
        WriteFile(folder / "Words.txt", fixtures::DatafileBytes(fixtures::HeadRecord(), {words}));
    }

    bool LoadArchive() {
        ItemCallback cb = &testing_support::IgnoreLine;
        return VorlenLoad(archive.c_str(), &cb, 0) != 0;
    }
    bool LoadDatafile(const fs::path &path) {
        ItemCallback cb = &testing_support::IgnoreLine;
        return VorlenDataLoad(path.c_str(), &cb, 0) != 0;
    }

    TempDir top;
    fs::path folder = top.Path() / "folder";
    fs::path outside = top.Path() / "outside";
    fs::path archive = folder / "example.forge";
    fs::path output = folder / "exampleNEW.forge";
    Bytes entryBytes;
};

class SafeOutput : public testing::Test, public Scene {
protected:
    void SetUp() override { testing_support::StartPlugin(); }
};

} // namespace

TEST_F(SafeOutput, LinksAndNamesNeverReachTheSourceOrOutsideTheFolder) {
    struct Case {
        const char *what;
        std::function<void(Scene &)> setup;
        std::function<bool(Scene &)> act;
        bool written;
        const char *regular; // a name in the folder that must then be a plain file
    };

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
             WriteFile(t.folder / "Words.src", fixtures::StringPackageText({{1, u"uno"}, {2, u"dos"}}));
             fs::create_hard_link(t.folder / "Words.txt", t.folder / "WordsNEW");
         },
         [](Scene &t) {
             return t.LoadDatafile(t.folder / "Words.txt") && VorlenDataReplace((t.folder / "Words.src").c_str(), 0);
         },
         false, nullptr},
        {"text source named like the datafile's NEW copy",
         [](Scene &t) {
             WriteFile(t.folder / "WordsNEW", fixtures::StringPackageText({{1, u"uno"}, {2, u"dos"}}));
         },
         [](Scene &t) {
             return t.LoadDatafile(t.folder / "Words.txt") && VorlenDataReplace((t.folder / "WordsNEW").c_str(), 0);
         },
         false, nullptr},
        {"a symbolic link in the folder named like an entry",
         [](Scene &t) { fs::create_symlink(t.outside / "victim.bin", t.folder / "b.bin"); },
         [](Scene &t) { return t.LoadArchive() && VorlenExtract(1, 0); }, true, "b.bin"},
        {"a dangling symbolic link named like an entry",
         [](Scene &t) { fs::create_symlink(t.outside / "new.bin", t.folder / "c.bin"); },
         [](Scene &t) { return t.LoadArchive() && VorlenExtract(2, 0); }, true, "c.bin"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scene t;
        WorkingFolder work(t.folder);
        if (c.setup) c.setup(t);
        const auto before = Snapshot(t.top.Path());
        g_log.clear();
        EXPECT_EQ(c.act(t), c.written);
        EXPECT_STREQ(VorlenLastError(), "");
        EXPECT_EQ(Logged("! Not writing "), !c.written);
        EXPECT_FALSE(HasTemporaryFiles(t.folder));
        auto after = Snapshot(t.top.Path());
        if (c.regular) {
            const fs::path made = t.folder / c.regular;
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(made)));
            const std::string key = std::string("folder/") + c.regular;
            after.erase(key);
            auto expected = before;
            expected.erase(key);
            EXPECT_EQ(after, expected);
            if (std::string(c.regular) == "b.bin") EXPECT_EQ(ReadFile(made), t.entryBytes);
        } else {
            EXPECT_EQ(after, before);
        }
    }
}

namespace {

// Files may grow to `limit` bytes while the scope lives; a write past it fails with EFBIG
// instead of raising SIGXFSZ, as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    sighandler_t previous_;
};

} // namespace

TEST_F(SafeOutput, AFailedWriteLeavesNothingUnderTheFinalName) {
    // Entries big enough to pass the limit, and an earlier file under each output's name.
    ArchivePlan plan;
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
            fs::remove(folder / c.name);
            if (existing) WriteFile(folder / c.name, old);
            const uint64_t sourceHash = HashFile(archive);
            bool ok = true;
            {
                FileSizeLimit limit(64 * 1024);
                ok = c.act();
            }
            EXPECT_FALSE(ok);
            EXPECT_NE(std::string(VorlenLastError()), "");
            EXPECT_EQ(fs::exists(folder / c.name), existing);
            if (existing) EXPECT_EQ(ReadFile(folder / c.name), old);
            EXPECT_FALSE(HasTemporaryFiles(folder));
            EXPECT_EQ(HashFile(archive), sourceHash);
        }
    }
    // Without the limit the same operations write their files whole.
    g_log.clear();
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
             Bytes b = ReadFile(p);
             b.push_back(0);
             WriteFile(p, b);
         }},
        {"truncated", [](const fs::path &p) { fs::resize_file(p, fs::file_size(p) / 2); }},
        {"touched", [](const fs::path &p) { fs::last_write_time(p, fs::last_write_time(p) + std::chrono::hours(1)); }},
        {"swapped for a copy with the same size and time",
         [](const fs::path &p) {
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
            WriteFile(archive, pristine);
            ASSERT_TRUE(LoadArchive());
            c.change(archive);
            g_log.clear();
            const bool ok = replace ? VorlenReplace((folder / "new.data").c_str(), 1) : VorlenRemove(1);
            EXPECT_FALSE(ok);
            EXPECT_TRUE(Logged("! The archive has changed since it was loaded")) << g_log.back();
            EXPECT_FALSE(fs::exists(output));
        }
    }
    // Unchanged, both write.
    WriteFile(archive, pristine);
    ASSERT_TRUE(LoadArchive());
    EXPECT_EQ(VorlenRemove(1), 1);
    VorlenBeginRun(nullptr, nullptr);
    EXPECT_EQ(VorlenReplace((folder / "new.data").c_str(), 1), 1);
}

TEST_F(SafeOutput, ReplaceRefusesMoreRecordsThanTheIndexCounts) {
    WorkingFolder work(folder);
    ASSERT_TRUE(LoadArchive());
    for (uint32_t count : {65535u, 65536u}) {
        // Records of 13 + 4 bytes: type id, size 4, no name, marker, id.
        Bytes file;
        for (uint32_t i = 0; i < count; ++i) {
            for (uint32_t v : {kRoot, 4u, 0u})
                fixtures::PutU32(file, v);
            file.push_back(0);
            fixtures::PutU32(file, i);
        }
        WriteFile(folder / "many.data", file);
        fs::remove(output);
        g_log.clear();
        const bool ok = VorlenReplace((folder / "many.data").c_str(), 1) != 0;
        EXPECT_EQ(ok, count <= 65535) << count;
        EXPECT_EQ(fs::exists(output), ok) << count;
        EXPECT_EQ(Logged("! The new file holds 65536 records"), !ok) << count;
    }
}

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
        uint64_t containerEnd;
        Plan planned;
    };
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
            ASSERT_TRUE(LoadDatafile(data));
            // The raw record is the last 424 bytes; 430 less cuts into the string package.
            fs::resize_file(data, whole.size() - (index == 0 ? 430 : 100));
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
    memory.U32At(4, 1);
    EXPECT_THROW(memory.U32At(5, 1), std::out_of_range);
    EXPECT_THROW(memory.U16At(7, 1), std::out_of_range);
    EXPECT_THROW(memory.U32At(UINT64_MAX - 1, 1), std::out_of_range);

    TempDir dir;
    irvane::FileWriter file((dir.Path() / "out.bin").string());
    file.Zeros(8);
    file.U32At(4, 0x04030201);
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
        irvane::FileWriter file(path.string());
        file.Write(Bytes(100, 1));
        EXPECT_FALSE(fs::exists(path));
    }
    // Dropped without Close: no file, no temporary file.
    EXPECT_TRUE(FilesIn(dir.Path()).empty());
}

TEST(Readers, OnlyPlainFilesAreOpened) {
    TempDir dir;
    const fs::path fifo = dir.Path() / "pipe.forge";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    testing_support::StartPlugin();
    ItemCallback cb = &testing_support::IgnoreLine;
    const std::pair<fs::path, const char *> cases[] = {
        {fifo, "it is a FIFO, not a plain file"},
        {dir.Path(), "it is a folder, not a plain file"},
        {"/dev/null", "it is a device, not a plain file"},
    };
    for (const auto &[path, text] : cases) {
        EXPECT_EQ(VorlenLoad(path.c_str(), &cb, 0), 0) << path;
        EXPECT_NE(std::string(VorlenLastError()).find(text), std::string::npos) << VorlenLastError();
        EXPECT_EQ(VorlenDataLoad(path.c_str(), &cb, 0), 0) << path;
        EXPECT_NE(std::string(VorlenLastError()).find(text), std::string::npos) << VorlenLastError();
    }
}
