// Archive loading, extraction and rebuilds, each beside a plain read or copy of the same bytes
// measured in the same run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "forge_builder.h"
#include "test_files.h"
#include "vorlen_plugin.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRepetitions = 5;
volatile uint64_t g_sink = 0;

void Quiet(const char *) {}

double MedianMs(const std::function<void()> &work) {
    std::vector<double> ms;
    for (int i = 0; i < kRepetitions; ++i) {
        auto start = Clock::now();
        work();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

void ReadAll(const std::string &path) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return;
    std::vector<unsigned char> chunk(64 * 1024);
    uint64_t sum = 0;
    size_t got;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), f)) > 0) sum += chunk[got - 1] + got;
    std::fclose(f);
    g_sink = g_sink + sum;
}

void CopyAll(const std::string &from, const std::string &to) {
    std::FILE *in = std::fopen(from.c_str(), "rb");
    std::FILE *out = std::fopen(to.c_str(), "wb");
    if (in && out) {
        std::vector<unsigned char> chunk(64 * 1024);
        size_t got;
        while ((got = std::fread(chunk.data(), 1, chunk.size(), in)) > 0) std::fwrite(chunk.data(), 1, got, out);
    }
    if (in) std::fclose(in);
    if (out) std::fclose(out);
}

void Row(const char *what, double ms, const char *baseline, double baseMs, uintmax_t bytes) {
    std::printf("%-36s %9.2f ms   %-28s %9.2f ms   %6.2fx   %11ju bytes\n", what, ms, baseline, baseMs,
                baseMs > 0 ? ms / baseMs : 0.0, bytes);
}

std::string Write(const std::string &name, const forge_fixture::Forge &forge) {
    testing_support::WriteFile(name, forge.bytes);
    return (std::filesystem::current_path() / name).string();
}

} // namespace

int main() {
    testing_support::TempDir dir;
    testing_support::WorkingFolder folder(dir.Path());
    int32_t a, d, v;
    const char *t, *f, *n;
    VorlenInfo(&a, &d, &v, &t, &f, &Quiet, 0, &n);
    ItemCallback callback = &Quiet;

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

    std::printf("%-36s %12s   %-28s %12s   %7s   %17s\n", "operation", "median", "baseline", "median", "ratio",
                "size");
    double load = MedianMs([&] { VorlenLoad(manyPath.c_str(), &callback, 0); });
    double loadExpanded = MedianMs([&] { VorlenLoad(manyPath.c_str(), &callback, 1); });
    double read = MedianMs([&] { ReadAll(manyPath); });
    Row("load 40,000 entries", load, "read the archive", read, manySize);
    Row("load 40,000 entries, expanded", loadExpanded, "read the archive", read, manySize);

    VorlenLoad(manyPath.c_str(), &callback, 0);
    double replace = MedianMs([&] { VorlenReplace("replacement.data", 20000); });
    double remove = MedianMs([&] { VorlenRemove(20000); });
    double copyMany = MedianMs([&] { CopyAll(manyPath, "copy.forge"); });
    Row("replace an entry of 40,000", replace, "copy the archive", copyMany, manySize);
    Row("remove an entry of 40,000", remove, "copy the archive", copyMany, manySize);

    VorlenLoad(bigPath.c_str(), &callback, 0);
    double extract = MedianMs([&] { VorlenExtract(0, 0); });
    double dump = MedianMs([&] { VorlenExtract(0, 1); });
    double copyPlain = MedianMs([&] { CopyAll("plain.bin", "copy.bin"); });
    Row("extract a 64 MiB LZO1X entry", extract, "copy the 64 MiB datafile", copyPlain, largeSize);
    Row("dump the same entry raw", dump, "copy the 64 MiB datafile", copyPlain,
        std::filesystem::file_size(bigPath));
    return 0;
}
