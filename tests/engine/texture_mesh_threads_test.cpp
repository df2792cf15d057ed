// The texture and mesh converters on several threads at once: threads that share one open
// datafile and its listed value, threads on another datafile, threads over memory; each runs
// every converter over every item, into a folder or memory of its own. Every thread's outputs
// and lines must be what one thread alone gets. Run under ThreadSanitizer by the tsan preset.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "datafile/binfile.h"
#include "engine/byte_source.h"
#include "engine/diagnostics.h"
#include "engine_datafile.h"
#include "io/output_run.h"
#include "mesh_builder.h"
#include "test_files.h"
#include "texture_mesh_scene.h"
#include "file_tree.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using texture_mesh_scene::Bytes;

struct Result {
    std::vector<std::string> lines;
    std::map<std::string, Bytes> files; // "3/Model.mtl": step and name
    bool operator==(const Result &) const = default;
};

constexpr int kRounds = 2;

Result InMemory(const irvane::binfile &df, const irvane::ByteSource &bytes) {
    Result r;
    irvane::CollectingDiagnostics log;
    irvane::MemoryOutputs outputs;
    for (int round = 0; round < kRounds; ++round)
        texture_mesh_scene::Work(
            df, bytes, log,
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
Result InFolder(const irvane::binfile &df, const irvane::ByteSource &bytes, const std::filesystem::path &folder) {
    Result r;
    irvane::CollectingDiagnostics log;
    irvane::OutputRun run(log);
    std::vector<irvane::OutputFolder> folders;
    for (int round = 0; round < kRounds; ++round) {
        run.Begin();
        folders.clear();
        texture_mesh_scene::Work(
            df, bytes, log,
            [&](int step) -> irvane::OutputFolder & {
                std::filesystem::create_directories(folder / std::to_string(step));
                return folders.emplace_back(run, (folder / std::to_string(step)).string());
            },
            [](int, irvane::OutputFolder &) {});
    }
    r.files = testing_support::TreeOf(folder);
    r.lines = log.lines;
    return r;
}

TEST(EngineThreads, TexturesAndMeshesOfSameAndDifferentDatafilesGiveWhatOneThreadGets) {
    TempDir dir, outDir;
    const std::filesystem::path out = outDir.Path();
    const Bytes a = texture_mesh_scene::MixedDatafile(1), b = fixtures::CrateDatafile();
    WriteFile(dir / "A.data", a);
    WriteFile(dir / "B.data", b);
    const irvane::FileSource fileA(dir / "A.data"), fileB(dir / "B.data");
    const irvane::MemorySource memoryA(a), memoryB(b);
    irvane::binfile dfA, dfB;
    engine_datafile::List(a, dir / "A.data", dfA);
    engine_datafile::List(b, dir / "B.data", dfB);
    ASSERT_EQ(dfA.items.size(), 14u);
    ASSERT_GT(dfB.items.size(), 3u);

    // One thread alone first; memory keeps the last output of each step, which the folder holds
    // too.
    const Result folderA = InFolder(dfA, fileA, out / "alone-a");
    const Result folderB = InFolder(dfB, fileB, out / "alone-b");
    const Result memA = InMemory(dfA, memoryA);
    const Result memB = InMemory(dfB, memoryB);
    ASSERT_EQ(folderA.lines, memA.lines);
    ASSERT_EQ(folderB.lines, memB.lines);
    for (const Result *mem : {&memA, &memB})
        for (const auto &[name, bytes] : mem->files)
            EXPECT_EQ(bytes, (mem == &memA ? folderA : folderB).files.at(name)) << name;
    ASSERT_GT(folderA.files.size(), 15u);
    ASSERT_GT(folderB.files.size(), 4u);

    struct Job {
        const irvane::binfile *df;
        const irvane::ByteSource *source;
        bool memory;
        const Result *expected;
    };
    // Threads share the listed values, whose id index the first look-up builds.
    irvane::binfile freshA;
    engine_datafile::List(a, dir / "A.data", freshA);
    const std::vector<Job> jobs = {
        {&freshA, &fileA, false, &folderA}, {&freshA, &fileA, false, &folderA}, {&freshA, &memoryA, true, &memA},
        {&dfB, &fileB, false, &folderB},    {&dfB, &fileB, false, &folderB},    {&dfB, &memoryB, true, &memB},
        {&freshA, &memoryA, true, &memA},   {&dfA, &fileA, false, &folderA},
    };
    std::vector<Result> results(jobs.size());
    std::vector<std::thread> threads;
    for (size_t t = 0; t < jobs.size(); ++t)
        threads.emplace_back([&, t] {
            const Job &job = jobs[t];
            results[t] = job.memory ? InMemory(*job.df, *job.source)
                                    : InFolder(*job.df, *job.source, out / ("thread" + std::to_string(t)));
        });
    for (std::thread &t : threads)
        t.join();
    for (size_t t = 0; t < jobs.size(); ++t)
        EXPECT_EQ(results[t], *jobs[t].expected) << "thread " << t;
}

} // namespace
