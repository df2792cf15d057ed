// The engine on several threads at once. Archives: threads that share one open archive and one
// index, threads on another archive, threads over memory; each extracts every entry, replaces
// one and removes one, into a folder or memory of its own. Datafiles: threads that share one open
// datafile and one listing of it, threads on another datafile, threads over memory; each lists
// the datafile anew, extracts every item by its type and raw and rebuilds a string package. Every
// thread's outputs and lines must be what one thread alone gets. Run under ThreadSanitizer by the
// tsan preset.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "archive/forge_ops.h"
#include "datafile/datafile_ops.h"
#include "datafile_scene.h"
#include "engine/byte_source.h"
#include "engine/diagnostics.h"
#include "engine_scene.h"
#include "io/output_run.h"
#include "test_files.h"
#include "file_tree.h"

namespace {

using engine_scene::Bytes;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using testing_support::WriteText;

// What a thread did: its lines and, per step, the files it wrote ("3/e3.data").
struct Result {
    std::vector<std::string> lines;
    std::map<std::string, Bytes> files;
    bool operator==(const Result &) const = default;
};

constexpr int kRounds = 2;

// The steps of one thread: every entry decoded and dumped, entry 1 replaced, entry 2 removed.
// `outputsFor(step)` gives the outputs of a step, `collect(step, outputs)` keeps what they hold.
template <class OutputsFor, class Collect>
void Work(const irvane::ForgeIndex &index, const irvane::ByteSource &archive, const irvane::ByteSource &newFile,
          irvane::Diagnostics &log, OutputsFor outputsFor, Collect collect) {
    int step = 0;
    for (int32_t i = 0; i < int32_t(index.entries.size()); ++i) {
        for (bool dump : {false, true}) {
            auto &&outputs = outputsFor(step);
            log.Line(irvane::ExtractEntry(index, archive, i, dump, outputs, log) ? "ok" : "failed");
            collect(step++, outputs);
        }
    }
    auto &&replaced = outputsFor(step);
    log.Line(irvane::ReplaceEntry(index, archive, 1, newFile, replaced, log) ? "ok" : "failed");
    collect(step++, replaced);
    auto &&removed = outputsFor(step);
    log.Line(irvane::RemoveEntry(index, archive, 2, removed, log) ? "ok" : "failed");
    collect(step++, removed);
}

Result InMemory(const irvane::ForgeIndex &index, const irvane::ByteSource &archive, const irvane::ByteSource &newFile) {
    Result r;
    irvane::CollectingDiagnostics log;
    irvane::MemoryOutputs outputs;
    for (int round = 0; round < kRounds; ++round)
        Work(
            index, archive, newFile, log,
            [&](int) -> irvane::MemoryOutputs & {
                outputs.opened = 0;
                return outputs;
            },
            [&](int step, irvane::MemoryOutputs &o) {
                if (o.opened && o.writer.Closed()) r.files[std::to_string(step) + "/" + o.name] = o.writer.Bytes();
            });
    r.lines = log.lines;
    return r;
}

// Into `folder`, a sub-folder per step; each round a run of its own over the same folders.
Result InFolder(const irvane::ForgeIndex &index, const irvane::ByteSource &archive, const irvane::ByteSource &newFile,
                const std::filesystem::path &folder) {
    Result r;
    irvane::CollectingDiagnostics log;
    irvane::OutputRun run(log);
    std::vector<irvane::OutputFolder> folders;
    for (int round = 0; round < kRounds; ++round) {
        run.Begin();
        folders.clear();
        Work(
            index, archive, newFile, log,
            [&](int step) -> irvane::OutputFolder & {
                std::filesystem::create_directories(folder / std::to_string(step));
                return folders.emplace_back(run, (folder / std::to_string(step)).string());
            },
            [](int, irvane::OutputFolder &) {});
    }
    r.files = testing_support::TreeOf(folder);
    // The folders' paths differ from thread to thread; the lines name them.
    for (std::string &line : log.lines) {
        const size_t at = line.find(folder.string());
        if (at != std::string::npos) line.replace(at, folder.string().size(), "FOLDER");
    }
    r.lines = log.lines;
    return r;
}

TEST(EngineThreads, SameAndDifferentArchivesGiveWhatOneThreadGets) {
    TempDir dir, outDir;
    const std::filesystem::path out = outDir.Path();
    const Bytes a = engine_scene::Archive(1, 8), b = engine_scene::Archive(100, 5);
    const Bytes datafile = engine_scene::Datafile(20000, 7);
    WriteFile(dir / "A.forge", a);
    WriteFile(dir / "B.forge", b);
    const irvane::FileSource fileA(dir / "A.forge"), fileB(dir / "B.forge");
    const irvane::MemorySource memoryA(a), memoryB(b), newFile(datafile);
    // The output names are relative, so that each rebuilt archive lands in its thread's folder.
    irvane::ForgeIndex indexA, indexB, memoryIndexA, memoryIndexB;
    irvane::SilentDiagnostics quiet;
    ASSERT_TRUE(irvane::LoadForgeIndex(fileA, "A.forge", indexA, quiet, {}, false));
    ASSERT_TRUE(irvane::LoadForgeIndex(fileB, "B.forge", indexB, quiet, {}, false));
    ASSERT_TRUE(irvane::LoadForgeIndex(memoryA, "A.forge", memoryIndexA, quiet, {}, false));
    ASSERT_TRUE(irvane::LoadForgeIndex(memoryB, "B.forge", memoryIndexB, quiet, {}, false));

    // One thread alone first.
    const Result folderA = InFolder(indexA, fileA, newFile, out / "alone-a");
    const Result folderB = InFolder(indexB, fileB, newFile, out / "alone-b");
    const Result memA = InMemory(memoryIndexA, memoryA, newFile);
    const Result memB = InMemory(memoryIndexB, memoryB, newFile);
    ASSERT_EQ(folderA.files, memA.files);
    ASSERT_EQ(folderB.files, memB.files);
    ASSERT_GT(memA.files.size(), 8u);

    struct Job {
        const irvane::ForgeIndex *index;
        const irvane::ByteSource *source;
        bool memory;
        const Result *expected;
    };
    const std::vector<Job> jobs = {
        {&indexA, &fileA, false, &folderA},     {&indexA, &fileA, false, &folderA},
        {&indexA, &fileA, false, &folderA},     {&indexB, &fileB, false, &folderB},
        {&indexB, &fileB, false, &folderB},     {&memoryIndexA, &memoryA, true, &memA},
        {&memoryIndexB, &memoryB, true, &memB}, {&indexA, &memoryA, true, nullptr},
    };
    std::vector<Result> results(jobs.size());
    std::vector<std::thread> threads;
    for (size_t t = 0; t < jobs.size(); ++t)
        threads.emplace_back([&, t] {
            const Job &job = jobs[t];
            results[t] = job.memory ? InMemory(*job.index, *job.source, newFile)
                                    : InFolder(*job.index, *job.source, newFile, out / ("thread" + std::to_string(t)));
        });
    for (std::thread &t : threads)
        t.join();
    for (size_t t = 0; t + 1 < jobs.size(); ++t)
        EXPECT_EQ(results[t], *jobs[t].expected) << "thread " << t;
    // The file's index over its bytes in memory extracts the same, and its rebuilds refuse the
    // source that is not the loaded file.
    const Result &mixed = results.back();
    for (const auto &[name, bytes] : mixed.files)
        EXPECT_EQ(bytes, memA.files.at(name)) << name;
    EXPECT_LT(mixed.files.size(), memA.files.size());
}

// The steps of one thread on a datafile: its own listing of `source`, then on the shared listing
// `df` every item by its type, every item raw and the first item (a string package) rebuilt from
// `text`, each of the three a run of its own. `outputsFor(mode)` gives the outputs of a run,
// `collect(mode, outputs)` keeps what they hold after each item.
template <class OutputsFor, class Collect>
void DatafileWork(const irvane::binfile &df, const irvane::ByteSource &source, const irvane::ByteSource &text,
                  irvane::Diagnostics &log, OutputsFor outputsFor, Collect collect) {
    irvane::binfile own;
    std::string listing;
    irvane::LoadDatafile(
        source, df.path, own, log, [&](const char *line) { listing += std::string(line) + "\n"; }, true);
    log.Line(listing);
    for (bool dump : {false, true}) {
        const std::string mode = dump ? "raw" : "typed";
        auto &&outputs = outputsFor(mode);
        for (size_t i = 0; i < df.items.size(); ++i) {
            log.Line(datafile_scene::ExtractOwnType(df, i, source, dump, outputs, log) ? "ok" : "failed");
            collect(mode, outputs);
        }
    }
    auto &&replaced = outputsFor("replaced");
    irvane::MemoryWriter record;
    bool done = irvane::RebuildStringPackage(df, 0, source, text, record, log);
    irvane::FileReader in(source);
    done = done && irvane::WriteReplacedDatafile(df, in, 0, record, replaced, log);
    log.Line(done ? "ok" : "failed");
    collect("replaced", replaced);
}

Result DatafileInMemory(const irvane::binfile &df, const irvane::ByteSource &source, const irvane::ByteSource &text) {
    Result r;
    irvane::CollectingDiagnostics log;
    std::map<std::string, irvane::MemoryOutputs> outputs;
    DatafileWork(
        df, source, text, log,
        [&](const std::string &mode) -> irvane::MemoryOutputs & {
            outputs[mode].opened = 0;
            return outputs[mode];
        },
        [&](const std::string &mode, irvane::MemoryOutputs &o) {
            if (o.opened && o.writer.Closed()) r.files[mode + "/" + o.name] = o.writer.Bytes();
            o.opened = 0;
        });
    r.lines = log.lines;
    return r;
}

Result DatafileInFolder(const irvane::binfile &df, const irvane::ByteSource &source, const irvane::ByteSource &text,
                        const std::filesystem::path &folder) {
    Result r;
    irvane::CollectingDiagnostics log;
    std::map<std::string, irvane::OutputRun> runs;
    std::map<std::string, irvane::OutputFolder> folders;
    DatafileWork(
        df, source, text, log,
        [&](const std::string &mode) -> irvane::OutputFolder & {
            std::filesystem::create_directories(folder / mode);
            irvane::OutputRun &run = runs.try_emplace(mode, log).first->second;
            run.Begin();
            return folders.try_emplace(mode, run, (folder / mode).string()).first->second;
        },
        [](const std::string &, irvane::OutputFolder &) {});
    r.files = testing_support::TreeOf(folder);
    r.lines = log.lines;
    return r;
}

TEST(EngineThreads, SameAndDifferentDatafilesGiveWhatOneThreadGets) {
    TempDir dir, outDir;
    const std::filesystem::path out = outDir.Path();
    const Bytes a = datafile_scene::Datafile(1, 300), b = datafile_scene::Datafile(2, 50);
    WriteFile(dir / "A.data", a);
    WriteFile(dir / "B.data", b);
    const irvane::FileSource fileA(dir / "A.data"), fileB(dir / "B.data");
    const irvane::MemorySource memoryA(a), memoryB(b);
    const Bytes textBytes = fixtures::StringPackageText({{1, u"one"}, {-2, u"two\r\nlines"}});
    const irvane::MemorySource text(textBytes);
    irvane::binfile dfA, dfB;
    irvane::SilentDiagnostics quiet;
    ASSERT_TRUE(irvane::LoadDatafile(fileA, "A.data", dfA, quiet, {}, false));
    ASSERT_TRUE(irvane::LoadDatafile(fileB, "B.data", dfB, quiet, {}, false));

    // One thread alone first.
    const Result folderA = DatafileInFolder(dfA, fileA, text, out / "alone-a");
    const Result folderB = DatafileInFolder(dfB, fileB, text, out / "alone-b");
    const Result memA = DatafileInMemory(dfA, memoryA, text);
    const Result memB = DatafileInMemory(dfB, memoryB, text);
    ASSERT_EQ(folderA, memA);
    ASSERT_EQ(folderB, memB);
    ASSERT_EQ(memA.files.size(), 5u + 8u + 1u); // typed: two texts, the dump, two raw; all raw; the rebuild
    EXPECT_NE(memA.files, memB.files);

    struct Job {
        const irvane::binfile *df;
        const irvane::ByteSource *source;
        bool memory;
        const Result *expected;
    };
    const std::vector<Job> jobs = {
        {&dfA, &fileA, false, &folderA},   {&dfA, &fileA, false, &folderA}, {&dfA, &fileA, true, &memA},
        {&dfB, &fileB, false, &folderB},   {&dfB, &fileB, true, &memB},     {&dfA, &memoryA, true, &memA},
        {&dfB, &memoryB, false, &folderB}, {&dfA, &memoryA, true, &memA},
    };
    std::vector<Result> results(jobs.size());
    std::vector<std::thread> threads;
    for (size_t t = 0; t < jobs.size(); ++t)
        threads.emplace_back([&, t] {
            const Job &job = jobs[t];
            results[t] = job.memory
                             ? DatafileInMemory(*job.df, *job.source, text)
                             : DatafileInFolder(*job.df, *job.source, text, out / ("thread" + std::to_string(t)));
        });
    for (std::thread &t : threads)
        t.join();
    for (size_t t = 0; t < jobs.size(); ++t)
        EXPECT_EQ(results[t], *jobs[t].expected) << "thread " << t;
}

} // namespace
