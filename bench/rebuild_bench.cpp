// An archive handle rebuilding an archive of about 200 MB with 1, 10 and 100 changed entries
// (their data compressed on every core, and on one), beside a plain copy of the archive that
// waits for the disk as the rebuild does; and one large
// entry extracted on 1, 4 and 6 threads, beside a copy of the datafile it holds. Operation and
// baseline run in turn in each repetition. Not pinned to one core: the threads are the point.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_util.h"
#include "datafile_builder.h"
#include "forge_builder.h"
#include "test_files.h"
#include "vorlen_plugin.h"

namespace {

constexpr int kRepetitions = 3;
constexpr uint32_t kEntries = 400;
constexpr size_t kEntryBytes = 512 * 1024;

forge_fixture::Bytes Datafile(size_t payload, uint32_t seed) {
    return fixtures::DatafileBytes(
        fixtures::HeadRecord(),
        {fixtures::Record(0xA2B7E917, "item", seed, forge_fixture::CompressibleBytes(payload, seed))});
}

VorlenArchive *Open(const std::string &path) {
    VorlenArchive *archive = nullptr;
    if (VorlenArchiveOpen(path.c_str(), nullptr, nullptr, &archive) != VorlenOk)
        std::printf("cannot open %s\n", path.c_str());
    return archive;
}

void Ignore(void *, const VorlenOutcome *) {}

void Check(VorlenArchive *archive, VorlenStatus status, const char *what) {
    if (status != VorlenOk) std::printf("%s: status %d %s\n", what, status, VorlenArchiveError(archive));
}

} // namespace

int main() {
    testing_support::TempDir dir;
    testing_support::WorkingFolder folder(dir.Path());

    // 400 entries of half a MiB each, stored as they are: the archive is what a rebuild copies.
    forge_fixture::ArchivePlan plan;
    for (uint32_t i = 0; i < kEntries; ++i) {
        forge_fixture::EntryPlan e;
        e.name = "Entry_" + std::to_string(i) + ".data";
        e.data.content = Datafile(kEntryBytes, i);
        e.data.packing = forge_fixture::Packing::Stored;
        plan.entries.push_back(std::move(e));
    }
    testing_support::WriteFile("game.forge", forge_fixture::BuildForge(plan).bytes);
    plan.entries.clear();
    const auto archiveSize = std::filesystem::file_size("game.forge");
    // Each changed entry grows by a tenth, so that every entry after it moves.
    std::vector<std::string> files;
    for (uint32_t i = 0; i < 100; ++i) {
        files.push_back("new" + std::to_string(i) + ".data");
        testing_support::WriteFile(files.back(), Datafile(kEntryBytes + kEntryBytes / 10, 1000 + i));
    }
    const auto replacements = [&](uint32_t changed) {
        std::vector<VorlenReplacement> list;
        for (uint32_t k = 0; k < changed; ++k)
            list.push_back({static_cast<int32_t>(k * (kEntries / changed)), files[k].c_str()});
        return list;
    };
    const std::vector<VorlenReplacement> one = replacements(1), ten = replacements(10), hundred = replacements(100);

    VorlenArchive *archive = Open("game.forge");
    const auto all = static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
    const auto rebuild = [&](const std::vector<VorlenReplacement> &list, int32_t threads, bool reported = false) {
        return [&archive, &list, threads, reported] {
            Check(archive, VorlenArchiveOutcomes(archive, reported ? &Ignore : nullptr, nullptr), "outcomes");
            Check(archive, VorlenArchiveSetThreads(archive, threads), "threads");
            Check(archive, VorlenArchiveBeginRun(archive, nullptr, nullptr), "begin");
            Check(archive, VorlenArchiveRebuild(archive, list.data(), int32_t(list.size()), "rebuilt.forge"),
                  "rebuild");
        };
    };
    std::printf("%d repetitions each, median; operation and baselines in turn\n", kRepetitions);
    bench::Header();
    const auto rebuilt = bench::Interleaved(kRepetitions, {[&] { bench::CopyAll("game.forge", "copy.forge", true); },
                                                           rebuild(one, all), rebuild(ten, all), rebuild(hundred, all),
                                                           rebuild(hundred, 1), rebuild(ten, all, true)});
    std::printf("rebuilt with 100 changed entries: %ju bytes\n",
                std::uintmax_t(std::filesystem::file_size("rebuilt.forge")));
    const std::string onAll = ", " + std::to_string(all) + " threads";
    bench::Row(("rebuild, 1 entry changed" + onAll).c_str(), rebuilt[1], "copy the archive and sync", rebuilt[0],
               archiveSize);
    bench::Row(("rebuild, 10 changed" + onAll).c_str(), rebuilt[2], "copy the archive and sync", rebuilt[0],
               archiveSize);
    bench::Row(("rebuild, 100 changed" + onAll).c_str(), rebuilt[3], "copy the archive and sync", rebuilt[0],
               archiveSize);
    bench::Row("rebuild, 100 changed, 1 thread", rebuilt[4], "copy the archive and sync", rebuilt[0], archiveSize);
    // The rebuilt archive's tables are written last, so its checksum reads it back once.
    bench::Row(("rebuild, 10 changed, outcomes reported" + onAll).c_str(), rebuilt[5], "the same, unreported",
               rebuilt[2], archiveSize);
    VorlenArchiveClose(archive);
    std::filesystem::remove("game.forge");
    std::filesystem::remove("rebuilt.forge");
    std::filesystem::remove("copy.forge");

    // One entry of 128 MiB in LZO1X blocks: decoding is what its extraction does.
    forge_fixture::ArchivePlan big;
    forge_fixture::EntryPlan large;
    large.name = "Large.data";
    large.data.content = forge_fixture::CompressibleBytes(128u << 20, 1);
    large.data.packing = forge_fixture::Packing::Lzo1x;
    big.entries.push_back(std::move(large));
    testing_support::WriteFile("big.forge", forge_fixture::BuildForge(big).bytes);
    testing_support::WriteFile("plain.bin", big.entries[0].data.content);
    const auto largeSize = big.entries[0].data.content.size();
    big.entries.clear();
    std::filesystem::create_directory("out");
    archive = Open("big.forge");
    const auto extract = [&](int32_t threads, bool reported = false) {
        return [&archive, threads, reported] {
            Check(archive, VorlenArchiveOutcomes(archive, reported ? &Ignore : nullptr, nullptr), "outcomes");
            Check(archive, VorlenArchiveSetThreads(archive, threads), "threads");
            Check(archive, VorlenArchiveBeginRun(archive, nullptr, nullptr), "begin");
            Check(archive, VorlenArchiveExtract(archive, 0, "out", 0), "extract");
        };
    };
    const auto extracted = bench::Interleaved(kRepetitions, {[&] { bench::CopyAll("plain.bin", "copy.bin"); },
                                                             extract(1), extract(4), extract(6), extract(4, true)});
    bench::Row("extract 128 MiB LZO1X, 1 thread", extracted[1], "copy the 128 MiB datafile", extracted[0], largeSize);
    bench::Row("extract 128 MiB LZO1X, 4 threads", extracted[2], "copy the 128 MiB datafile", extracted[0], largeSize);
    bench::Row("extract 128 MiB LZO1X, 6 threads", extracted[3], "copy the 128 MiB datafile", extracted[0], largeSize);
    bench::Row("extract 128 MiB LZO1X, 4 threads, outcomes reported", extracted[4], "the same, unreported",
               extracted[2], largeSize);
    VorlenArchiveClose(archive);
    return 0;
}
