// Archive loading, extraction and rebuilds, each beside a plain read or copy of the same bytes
// measured in the same run.
#include <filesystem>
#include <string>
#include <vector>

#include "bench_util.h"
#include "forge_builder.h"
#include "plugin_log.h"
#include "test_files.h"
#include "vorlen_plugin.h"

namespace {

constexpr int kRepetitions = 5;

std::string Write(const std::string &name, const forge_fixture::Forge &forge) {
    testing_support::WriteFile(name, forge.bytes);
    return (std::filesystem::current_path() / name).string();
}

} // namespace

int main() {
    testing_support::TempDir dir;
    testing_support::WorkingFolder folder(dir.Path());
    testing_support::StartPlugin(&testing_support::IgnoreLine);
    ItemCallback callback = &testing_support::IgnoreLine;

    // Many small entries: the index tables are what loading reads.
    forge_fixture::ArchivePlan many;
    for (int i = 0; i < 40000; ++i) {
        forge_fixture::EntryPlan e;
        e.name = "Entry_" + std::to_string(i) + ".data";
        e.data.content = forge_fixture::CompressibleBytes(1500, static_cast<uint32_t>(i));
        e.data.packing = forge_fixture::Packing::Lzo1x;
        many.entries.push_back(std::move(e));
    }
    const std::string manyPath = Write("many.forge", forge_fixture::BuildForge(many));
    const auto manySize = std::filesystem::file_size(manyPath);

    // One large entry: decoding and writing are what extraction does.
    forge_fixture::ArchivePlan big;
    forge_fixture::EntryPlan large;
    large.name = "Large.data";
    large.data.content = forge_fixture::CompressibleBytes(64u << 20, 1);
    large.data.packing = forge_fixture::Packing::Lzo1x;
    big.entries.push_back(std::move(large));
    const std::string bigPath = Write("big.forge", forge_fixture::BuildForge(big));
    testing_support::WriteFile("plain.bin", big.entries[0].data.content);
    const auto largeSize = big.entries[0].data.content.size();
    testing_support::WriteFile("replacement.data", forge_fixture::CompressibleBytes(8000, 9));

    bench::Header();
    double load = bench::MedianMs(kRepetitions, [&] { VorlenLoad(manyPath.c_str(), &callback, 0); });
    double loadExpanded = bench::MedianMs(kRepetitions, [&] { VorlenLoad(manyPath.c_str(), &callback, 1); });
    double read = bench::MedianMs(kRepetitions, [&] { bench::ReadAll(manyPath); });
    bench::Row("load 40,000 entries", load, "read the archive", read, manySize);
    bench::Row("load 40,000 entries, expanded", loadExpanded, "read the archive", read, manySize);

    VorlenLoad(manyPath.c_str(), &callback, 0);
    double replace = bench::MedianMs(kRepetitions, [&] { VorlenReplace("replacement.data", 20000); });
    double remove = bench::MedianMs(kRepetitions, [&] { VorlenRemove(20000); });
    double copyMany = bench::MedianMs(kRepetitions, [&] { bench::CopyAll(manyPath, "copy.forge"); });
    // Rebuilt archives are on the disk before they take their name, so the copy waits too.
    double copySynced = bench::MedianMs(kRepetitions, [&] { bench::CopyAll(manyPath, "copy.forge", true); });
    bench::Row("replace an entry of 40,000", replace, "copy the archive and sync", copySynced, manySize);
    bench::Row("remove an entry of 40,000", remove, "copy the archive and sync", copySynced, manySize);
    bench::Row("copy the archive and sync", copySynced, "copy the archive", copyMany, manySize);

    VorlenLoad(bigPath.c_str(), &callback, 0);
    double extract = bench::MedianMs(kRepetitions, [&] { VorlenExtract(0, 0); });
    double dump = bench::MedianMs(kRepetitions, [&] { VorlenExtract(0, 1); });
    double copyPlain = bench::MedianMs(kRepetitions, [&] { bench::CopyAll("plain.bin", "copy.bin"); });
    // The dump copies the stored (packed) bytes, about the archive's size.
    double copyBig = bench::MedianMs(kRepetitions, [&] { bench::CopyAll(bigPath, "copy.forge"); });
    bench::Row("extract a 64 MiB LZO1X entry", extract, "copy the 64 MiB datafile", copyPlain, largeSize);
    bench::Row("dump the same entry raw", dump, "copy its archive", copyBig, std::filesystem::file_size(bigPath));
    return 0;
}
