// Datafile listing and string package extraction and rebuild, each beside a plain copy or read
// of the same bytes measured in the same run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "datafile_builder.h"
#include "test_files.h"
#include "vorlen_plugin.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRepetitions = 7;
volatile uint64_t g_sink = 0;

void Quiet(const char *) {}

fixtures::DataRecord Record(uint32_t typeId, std::string name, uint32_t id, fixtures::Bytes payload) {
    fixtures::DataRecord r;
    r.typeId = typeId;
    r.name = std::move(name);
    r.id = id;
    r.payload = std::move(payload);
    return r;
}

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
    std::printf("%-34s %9.2f ms   %-30s %9.2f ms   %6.2fx   %10ju bytes\n", what, ms, baseline, baseMs,
                baseMs > 0 ? ms / baseMs : 0.0, bytes);
}

} // namespace

int main() {
    testing_support::TempDir dir;
    testing_support::WorkingFolder folder(dir.Path());
    int32_t a, d, v;
    const char *t, *f, *n;
    VorlenInfo(&a, &d, &v, &t, &f, &Quiet, 0, &n);
    ItemCallback callback = &Quiet;

    std::vector<fixtures::DataRecord> records;
    for (uint32_t i = 0; i < 100000; ++i)
        records.push_back(Record(0x971A842E, "Object_" + std::to_string(i), i, fixtures::Bytes(32, 0x5A)));
    const std::string many = dir / "Many.data";
    testing_support::WriteFile(many, fixtures::DatafileBytes(fixtures::HeadRecord(), records));

    std::vector<fixtures::PackageString> strings;
    for (uint32_t i = 0; i < 50000; ++i)
        strings.push_back({i, u"A line of some thirty-odd characters " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26))});
    const std::string words = dir / "Words.data";
    testing_support::WriteFile(words, fixtures::DatafileBytes(fixtures::HeadRecord(),
                                                              {Record(0x6E3C9C6F, "Words", 1, fixtures::StringPackagePayload(strings))}));

    std::printf("%d repetitions each, median\n", kRepetitions);
    std::printf("%-34s %12s   %-30s %12s   %7s   %16s\n", "operation", "time", "baseline", "time", "ratio", "input");

    double list = MedianMs([&] { VorlenDataLoad(many.c_str(), &callback, 0); });
    double listExpanded = MedianMs([&] { VorlenDataLoad(many.c_str(), &callback, 1); });
    double read = MedianMs([&] { ReadAll(many); });
    auto manySize = std::filesystem::file_size(many);
    Row("list 100,000 records", list, "sequential read of the file", read, manySize);
    Row("list 100,000 records, expanded", listExpanded, "sequential read of the file", read, manySize);

    VorlenDataLoad(words.c_str(), &callback, 0);
    double extract = MedianMs([&] { VorlenDataExtract(0, 0); });
    const std::string text = dir / "Words.txt";
    double copyOut = MedianMs([&] { CopyAll(words, dir / "copy.bin"); });
    Row("extract 50,000 strings", extract, "copy of the datafile", copyOut, std::filesystem::file_size(words));
    double rebuild = MedianMs([&] { VorlenDataReplace(text.c_str(), 0); });
    double copyIn = MedianMs([&] { CopyAll(text, dir / "copy.txt"); });
    Row("rebuild 50,000 strings", rebuild, "copy of the text file", copyIn, std::filesystem::file_size(text));
    if (std::string(VorlenLastError()) != "") std::printf("error: %s\n", VorlenLastError());
    return 0;
}
