// The session's calls as hosts make them: a host that never begins runs gets a run per call, and
// a call made from inside a callback that would free what the running call uses is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "datafile_builder.h"
#include "forge_builder.h"
#include "plugin_log.h"
#include "test_files.h"
#include "vorlen_plugin.h"

namespace {

namespace fs = std::filesystem;
using forge_fixture::Bytes;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WorkingFolder;
using testing_support::WriteFile;

std::vector<std::string> &g_log = testing_support::PluginLog();

Bytes Archive(const Bytes &content) {
    forge_fixture::ArchivePlan plan;
    forge_fixture::EntryPlan e;
    e.name = "e.data";
    e.data.content = content;
    e.data.packing = forge_fixture::Packing::Lzo1x;
    plan.entries.push_back(std::move(e));
    return forge_fixture::BuildForge(plan).bytes;
}

Bytes StringDatafile() {
    return fixtures::DatafileBytes(
        fixtures::HeadRecord(),
        {fixtures::Record(0x6E3C9C6F, "Words", 1, fixtures::StringPackagePayload({{1, u"one"}}))});
}

bool Load(const fs::path &archive) {
    ItemCallback ignore = &testing_support::IgnoreLine;
    return VorlenLoad(archive.string().c_str(), &ignore, 0) != 0;
}

bool DataLoad(const fs::path &datafile) {
    ItemCallback ignore = &testing_support::IgnoreLine;
    return VorlenDataLoad(datafile.string().c_str(), &ignore, 0) != 0;
}

bool Refused(const std::string &line) { return line.rfind("! Not writing", 0) == 0; }

TEST(SessionRuns, AHostThatNeverBeginsRunsGetsARunPerCall) {
    testing_support::StartPlugin();
    TempDir dir, work;
    WorkingFolder folder(work.Path());
    WriteFile(dir.Path() / "a.forge", Archive(Bytes(3000, 1)));
    WriteFile(dir.Path() / "first.data", Bytes(500, 2));
    WriteFile(dir.Path() / "second.data", Bytes(700, 3));
    WriteFile(dir.Path() / "Rock.data", StringDatafile());
    WriteFile(dir.Path() / "one.txt", fixtures::StringPackageText({{1, u"first"}}));
    WriteFile(dir.Path() / "two.txt", fixtures::StringPackageText({{1, u"the second"}}));
    ASSERT_TRUE(Load(dir / "a.forge"));
    ASSERT_TRUE(DataLoad(dir / "Rock.data"));
    g_log.clear();

    // The same entry twice, two replacements of an entry and of an item: each is written.
    EXPECT_TRUE(VorlenExtract(0, 0));
    EXPECT_TRUE(VorlenExtract(0, 0));
    VorlenReplace((dir / "first.data").c_str(), 0);
    VorlenReplace((dir / "second.data").c_str(), 0);
    VorlenDataReplace((dir / "one.txt").c_str(), 0);
    VorlenDataReplace((dir / "two.txt").c_str(), 0);
    for (const std::string &line : g_log)
        EXPECT_FALSE(Refused(line)) << line;
    const Bytes second = ReadFile(dir / "aNEW.forge");
    const Bytes two = ReadFile(dir / "RockNEW");

    // What one replacement alone writes; from the host's first run on, runs are the host's.
    VorlenBeginRun(nullptr, nullptr);
    VorlenReplace((dir / "second.data").c_str(), 0);
    VorlenDataReplace((dir / "two.txt").c_str(), 0);
    EXPECT_EQ(ReadFile(dir / "aNEW.forge"), second);
    EXPECT_EQ(ReadFile(dir / "RockNEW"), two);
    g_log.clear();
    VorlenReplace((dir / "first.data").c_str(), 0);
    VorlenDataReplace((dir / "one.txt").c_str(), 0);
    EXPECT_TRUE(VorlenExtract(0, 0));
    EXPECT_FALSE(VorlenExtract(0, 0));
    int refused = 0;
    for (const std::string &line : g_log)
        refused += Refused(line);
    EXPECT_EQ(refused, 3) << "both replacements and the second extraction";
    EXPECT_EQ(ReadFile(dir / "aNEW.forge"), second);
}

// The host's log callback, which calls `nested` on every line while it is set.
std::function<void()> g_nested;
int g_nestedCalls = 0;
void NestingLog(const char *line) {
    g_log.emplace_back(line);
    if (!g_nested) return;
    ++g_nestedCalls;
    g_nested();
}

TEST(SessionReentry, CallsFromInsideAnExportThatWouldFreeWhatItUsesAreRefused) {
    testing_support::StartPlugin(&NestingLog);
    TempDir dir, work;
    WorkingFolder folder(work.Path());
    const Bytes content = forge_fixture::CompressibleBytes(200000, 5);
    WriteFile(dir.Path() / "a.forge", Archive(content));
    WriteFile(dir.Path() / "other.forge", Archive(Bytes(100, 9)));
    WriteFile(dir.Path() / "Rock.data", StringDatafile());
    ItemCallback ignore = &testing_support::IgnoreLine;
    const std::string other = dir / "other.forge", rock = dir / "Rock.data";
    struct Case {
        const char *what;
        std::function<VorlenFlag()> call;
    };
    const Case cases[] = {
        {"VorlenLoad", [&] { return VorlenLoad(other.c_str(), &ignore, 0); }},
        {"VorlenDataLoad", [&] { return VorlenDataLoad(rock.c_str(), &ignore, 0); }},
        {"VorlenClean",
         [] {
             VorlenClean();
             return VorlenFlag{1};
         }},
        {"VorlenBeginRun",
         [] {
             VorlenBeginRun(nullptr, nullptr);
             return VorlenFlag{1};
         }},
        {"VorlenExtract", [] { return VorlenExtract(0, 0); }},
        {"VorlenRemove", [] { return VorlenRemove(0); }},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(Load(dir / "a.forge"));
        ASSERT_TRUE(DataLoad(dir / "Rock.data"));
        fs::remove(work.Path() / "e.data");
        g_log.clear();
        g_nestedCalls = 0;
        std::vector<std::string> errors;
        g_nested = [&] {
            const VorlenFlag result = c.call();
            errors.push_back(VorlenLastError());
            if (c.what != std::string("VorlenClean") && c.what != std::string("VorlenBeginRun"))
                EXPECT_EQ(result, 0) << c.what;
        };
        EXPECT_TRUE(VorlenExtract(0, 0)) << c.what;
        g_nested = nullptr;
        EXPECT_STREQ(VorlenLastError(), "") << c.what;
        EXPECT_EQ(ReadFile(work.Path() / "e.data"), content) << c.what;
        ASSERT_FALSE(errors.empty()) << c.what;
        for (const std::string &e : errors)
            EXPECT_NE(e.find("from inside another call"), std::string::npos) << c.what << ": " << e;
        // Each refusal's own line reaches the callback, and the call it makes there logs none.
        int refusals = 0;
        for (const std::string &line : g_log)
            refusals += line.rfind("! Not done", 0) == 0;
        EXPECT_EQ(2 * refusals, static_cast<int>(g_log.size())) << c.what;
        EXPECT_EQ(g_nestedCalls, static_cast<int>(g_log.size())) << c.what;
        EXPECT_FALSE(fs::exists(dir.Path() / "aNEW.forge")) << c.what;
    }
    // The archive of the extraction is still the one loaded.
    fs::remove(work.Path() / "e.data");
    EXPECT_TRUE(VorlenExtract(0, 0));
    EXPECT_EQ(ReadFile(work.Path() / "e.data"), content);
}

struct Nesting {
    VorlenArchive *archive = nullptr;
    std::vector<std::string> lines;
    std::vector<VorlenStatus> statuses;
    std::vector<std::string> errors;
};

void HandleLog(void *user, const char *line) {
    auto *n = static_cast<Nesting *>(user);
    n->lines.emplace_back(line);
    if (!n->archive) return;
    int32_t count = 0;
    n->statuses.push_back(VorlenArchiveCount(n->archive, &count));
    VorlenArchiveClose(n->archive);
    n->errors.push_back(VorlenArchiveError(n->archive));
}

TEST(SessionReentry, AHandlesCloseOrCallFromInsideItsOwnCallIsRefusedAndItStaysUsable) {
    testing_support::StartPlugin();
    TempDir dir, work;
    const Bytes content = forge_fixture::CompressibleBytes(100000, 3);
    WriteFile(dir.Path() / "a.forge", Archive(content));
    Nesting n;
    VorlenArchive *archive = nullptr;
    ASSERT_EQ(VorlenArchiveOpen((dir / "a.forge").c_str(), &HandleLog, &n, &archive), VorlenOk);
    n.archive = archive;
    EXPECT_EQ(VorlenArchiveExtract(archive, 0, work.Path().string().c_str(), 0), VorlenOk);
    ASSERT_FALSE(n.statuses.empty());
    for (VorlenStatus s : n.statuses)
        EXPECT_EQ(s, VorlenBadCall);
    for (const std::string &e : n.errors)
        EXPECT_NE(e.find("from inside another call"), std::string::npos) << e;
    EXPECT_STREQ(VorlenArchiveError(archive), "");
    EXPECT_EQ(ReadFile(work.Path() / "e.data"), content);

    // An entry's datafile handle made from the archive: closing the archive from its log is refused
    // too, while the entry is read from it.
    VorlenDatafile *datafile = nullptr;
    n.statuses.clear();
    EXPECT_NE(VorlenArchiveOpenEntry(archive, 0, &HandleLog, &n, &datafile), VorlenFailed);
    EXPECT_NE(datafile, nullptr);
    EXPECT_FALSE(n.statuses.empty()) << "the entry's lines";
    n.archive = nullptr;
    int32_t count = 0;
    EXPECT_EQ(VorlenArchiveCount(archive, &count), VorlenOk);
    EXPECT_EQ(count, 1);
    VorlenDatafileClose(datafile);
    VorlenArchiveClose(archive);
}

} // namespace
