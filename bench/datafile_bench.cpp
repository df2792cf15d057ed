// Datafile listing and string package extraction and rebuild, each beside a plain copy or read
// of the same bytes measured in the same run.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_util.h"
#include "datafile_builder.h"
#include "plugin_log.h"
#include "test_files.h"
#include "vorlen_plugin.h"

namespace {

constexpr int kRepetitions = 7;

fixtures::DataRecord Record(uint32_t typeId, std::string name, uint32_t id, fixtures::Bytes payload) {
    fixtures::DataRecord r;
    r.typeId = typeId;
    r.name = std::move(name);
    r.id = id;
    r.payload = std::move(payload);
    return r;
}

} // namespace

int main() {
    testing_support::TempDir dir;
    testing_support::WorkingFolder folder(dir.Path());
    testing_support::StartPlugin(&testing_support::IgnoreLine);
    ItemCallback callback = &testing_support::IgnoreLine;

    std::vector<fixtures::DataRecord> records;
    for (uint32_t i = 0; i < 100000; ++i)
        records.push_back(Record(0x971A842E, "Object_" + std::to_string(i), i, fixtures::Bytes(32, 0x5A)));
    const std::string many = dir / "Many.data";
    testing_support::WriteFile(many, fixtures::DatafileBytes(fixtures::HeadRecord(), records));

    std::vector<fixtures::PackageString> strings;
    for (uint32_t i = 0; i < 50000; ++i)
        strings.push_back(
            {i, u"A line of some thirty-odd characters " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26))});
    const std::string words = dir / "Words.data";
    testing_support::WriteFile(
        words, fixtures::DatafileBytes(fixtures::HeadRecord(),
                                       {Record(0x6E3C9C6F, "Words", 1, fixtures::StringPackagePayload(strings))}));

    std::printf("%d repetitions each, median\n", kRepetitions);
    bench::Header();

    double list = bench::MedianMs(kRepetitions, [&] { VorlenDataLoad(many.c_str(), &callback, 0); });
    double listExpanded = bench::MedianMs(kRepetitions, [&] { VorlenDataLoad(many.c_str(), &callback, 1); });
    double read = bench::MedianMs(kRepetitions, [&] { bench::ReadAll(many); });
    auto manySize = std::filesystem::file_size(many);
    bench::Row("list 100,000 records", list, "sequential read of the file", read, manySize);
    bench::Row("list 100,000 records, expanded", listExpanded, "sequential read of the file", read, manySize);

    VorlenDataLoad(words.c_str(), &callback, 0);
    double extract = bench::MedianMs(kRepetitions, [&] { VorlenDataExtract(0, 0); });
    const std::string text = dir / "Words.txt";
    double copyOut = bench::MedianMs(kRepetitions, [&] { bench::CopyAll(words, dir / "copy.bin"); });
    bench::Row("extract 50,000 strings", extract, "copy of the datafile", copyOut, std::filesystem::file_size(words));
    double rebuild = bench::MedianMs(kRepetitions, [&] { VorlenDataReplace(text.c_str(), 0); });
    double copyIn = bench::MedianMs(kRepetitions, [&] { bench::CopyAll(text, dir / "copy.txt"); });
    bench::Row("rebuild 50,000 strings", rebuild, "copy of the text file", copyIn, std::filesystem::file_size(text));
    if (std::string(VorlenLastError()) != "") std::printf("error: %s\n", VorlenLastError());
    return 0;
}
