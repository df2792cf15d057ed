// Datafile listing beside its floor, a bare walk over the same records that keeps the same
// per-item state and hands the same lines to the same host list; the whole vorlen-cli process
// listing a million records beside a bare program (datafile_walk) that writes the same lines
// with stdio, with the peak memory of each; string package extraction and rebuild beside copies
// of the same bytes. Operation and baseline run in turn in each repetition.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_util.h"
#include "session/datafile_session.h"
#include "datafile/resource_types.h"
#include "datafile_builder.h"
#include "io/file_stream.h"
#include "plugin_log.h"
#include "test_files.h"
#include "vorlen_plugin.h"

namespace {

constexpr int kRepetitions = 7;

using fixtures::Record;

// A datafile of `count` records written record by record, so that large ones need no copy in
// memory; `name(i)` gives each record's name.
template <class NameOf> void WriteDatafile(const std::string &path, uint32_t count, size_t payload, NameOf name) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    fixtures::Bytes head = fixtures::RecordBytes(fixtures::HeadRecord());
    std::fwrite(head.data(), 1, head.size(), f);
    for (uint32_t i = 0; i < count; ++i) {
        fixtures::Bytes r =
            fixtures::RecordBytes(Record(0x971A842E, name(i), i, fixtures::Bytes(payload, uint8_t(0x5A + i))));
        std::fwrite(r.data(), 1, r.size(), f);
    }
    std::fclose(f);
}

void ReadWhole(const std::string &path, std::vector<uint8_t> &buf) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    buf.resize(std::filesystem::file_size(path));
    size_t got = std::fread(buf.data(), 1, buf.size(), f);
    buf.resize(got);
    std::fclose(f);
}

// Walks the records of a well-formed datafile held in memory into `items`, calling `visit` with
// each item.
template <class Visit> void WalkRecords(const std::vector<uint8_t> &buf, irvane::ItemTable &items, Visit visit) {
    const uint8_t *p = buf.data();
    const int64_t n = static_cast<int64_t>(buf.size());
    int64_t pos = 12 + irvane::LoadU32(p + 8);
    if (p[pos] == 0) ++pos;
    const int64_t headEnd = pos + 8 + (int64_t{irvane::LoadU32(p + 4)} - 8);
    pos = headEnd < n - 5 ? headEnd : 0;
    items.clear();
    do {
        irvane::binentry &item = items.emplace_back();
        item.offset = pos;
        item.typeId = irvane::LoadU32(p + pos);
        item.size = irvane::LoadU32(p + pos + 4);
        item.namelength = irvane::LoadU32(p + pos + 8);
        pos += 12;
        const char *name = reinterpret_cast<const char *>(p + pos);
        item.name = items.KeepName(
            item.namelength == 0
                ? std::string_view("Unnamed")
                : std::string_view(name, strnlen(name, std::min<size_t>(item.namelength, irvane::kShortNameLength))));
        pos += item.namelength;
        if (p[pos++] != 0) pos += 7 + 12 * int64_t{irvane::LoadU32(p + pos + 3)};
        item.id = irvane::LoadU32(p + pos);
        pos += 8;
        item.end = std::min<int64_t>(pos + item.size - 8, n);
        pos = item.end;
        visit(item);
    } while (pos < n - 5);
}

void ExpandedLine(std::string &line, const irvane::binentry &item) {
    line.clear();
    irvane::AppendHex8(line, item.id);
    line += " - ";
    line += item.name.view();
    line += " - ";
    irvane::AppendResourceTypeName(line, item.typeId);
}

// The listing's floor: the file read, the records walked, the same items kept and the same
// lines handed to the same host list.
void BareListing(const std::string &path, bool expanded, std::vector<uint8_t> &buf, irvane::ItemTable &items) {
    ReadWhole(path, buf);
    bench::HostList().clear();
    std::string line;
    WalkRecords(buf, items, [&](const irvane::binentry &item) {
        if (!expanded) return bench::KeepLine(item.name.c_str());
        ExpandedLine(line, item);
        bench::KeepLine(line.c_str());
    });
}

// Whether two files hold the same bytes.
bool SameBytes(const std::string &a, const std::string &b) {
    std::vector<uint8_t> x, y;
    ReadWhole(a, x);
    ReadWhole(b, y);
    return x == y;
}

// The whole vorlen-cli process listing `file` beside datafile_walk writing the same lines, both
// into files of the temporary folder; medians of the times, the largest peak memory.
void CliRows(const std::string &file, const std::string &single, const std::string &dir, int repetitions) {
    const std::string cliOut = dir + "/cli.txt", walkOut = dir + "/walk.txt", startOut = dir + "/start.txt";
    const std::vector<std::string> cli = {VORLEN_CLI_PATH, "--plugin-dir", VORLEN_PLUGIN_DIR, "data-list", "-v"};
    auto with = [](std::vector<std::string> args, const std::string &last) {
        args.push_back(last);
        return args;
    };
    std::vector<bench::ChildRun> runs[3];
    for (int i = 0; i < repetitions; ++i) {
        runs[0].push_back(bench::RunMeasured(with(cli, file), cliOut));
        runs[1].push_back(bench::RunMeasured({DATAFILE_WALK_PATH, file}, walkOut));
        runs[2].push_back(bench::RunMeasured(with(cli, single), startOut));
    }
    double ms[3];
    long rss[3] = {0, 0, 0}, faults[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        std::vector<double> times;
        for (const bench::ChildRun &run : runs[k]) {
            if (!run.ok) std::printf("a run failed on %s\n", k == 2 ? single.c_str() : file.c_str());
            times.push_back(run.ms);
            rss[k] = std::max(rss[k], run.maxRssKb);
            faults[k] = std::max(faults[k], run.minorFaults);
        }
        std::sort(times.begin(), times.end());
        ms[k] = times[times.size() / 2];
    }
    bench::Row("vorlen-cli data-list -v, 1,000,000", ms[0], "datafile_walk, same lines", ms[1],
               std::filesystem::file_size(file));
    std::printf("%-36s %9.1f MB, %ld page faults   %-21s %9.1f MB, %ld page faults\n",
                "  peak memory (largest of the runs)", static_cast<double>(rss[0]) / 1024, faults[0], "",
                static_cast<double>(rss[1]) / 1024, faults[1]);
    struct rusage self {};
    getrusage(RUSAGE_SELF, &self);
    std::printf("%-36s %9.1f MB (a floor under both figures)\n", "  this process's peak memory",
                static_cast<double>(self.ru_maxrss) / 1024);
    std::printf("%-36s %9.2f ms   %s\n", "  vorlen-cli on a one-record file", ms[2],
                SameBytes(cliOut, walkOut) ? "the two listings are the same bytes" : "THE TWO LISTINGS DIFFER");
}

void ListRows(const char *what, const std::string &path, bool expanded, int repetitions) {
    ItemCallback callback = &bench::KeepLine;
    std::vector<uint8_t> buf;
    irvane::ItemTable items;
    auto ms = bench::Interleaved(repetitions, {[&] {
                                                   bench::HostList().clear();
                                                   VorlenDataLoad(path.c_str(), &callback, expanded);
                                               },
                                               [&] { BareListing(path, expanded, buf, items); }});
    bench::Row(what, ms[0], "bare walk, same items and lines", ms[1], std::filesystem::file_size(path));
}

} // namespace

int main() {
    bench::PinToOneCore();
    testing_support::TempDir dir;
    testing_support::WorkingFolder folder(dir.Path());
    testing_support::StartPlugin(&testing_support::IgnoreLine);

    // vorlen-cli's rows first: a program started from here begins with this process's peak
    // memory as its own, so they run before anything large is read.
    const std::string million = dir / "Million.data";
    WriteDatafile(million, 1000000, 4, [](uint32_t i) { return "Obj_" + std::to_string(i); });
    const std::string single = dir / "Single.data";
    WriteDatafile(single, 1, 4, [](uint32_t) { return std::string("Obj_0"); });
    std::printf("%d repetitions each, median; operation and baseline in turn\n", kRepetitions);
    bench::Header();
    CliRows(million, single, dir.Path(), kRepetitions);
    const std::string many = dir / "Many.data";
    WriteDatafile(many, 100000, 32, [](uint32_t i) { return "Object_" + std::to_string(i); });
    const std::string longNames = dir / "LongNames.data";
    WriteDatafile(longNames, 100000, 32, [](uint32_t i) { return std::string(4096, char('a' + i % 26)); });

    std::vector<fixtures::PackageString> strings;
    for (uint32_t i = 0; i < 50000; ++i)
        strings.push_back(
            {i, u"A line of some thirty-odd characters " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26))});
    const std::string words = dir / "Words.data";
    testing_support::WriteFile(
        words, fixtures::DatafileBytes(fixtures::HeadRecord(),
                                       {Record(0x6E3C9C6F, "Words", 1, fixtures::StringPackagePayload(strings))}));

    ListRows("list 100,000 records", many, false, kRepetitions);
    ListRows("list 100,000 records, expanded", many, true, kRepetitions);
    ListRows("list 100,000 records, 4 KiB names", longNames, false, 5);
    std::printf("%-36s %9.2f MB kept by the listed items\n",
                "  4 KiB names:", static_cast<double>(irvane::CurrentDatafile.items.HeldBytes()) / 1e6);

    ItemCallback ignore = &testing_support::IgnoreLine;
    VorlenDataLoad(words.c_str(), &ignore, 0);
    const std::string text = dir / "Words.txt";
    auto extract = bench::Interleaved(kRepetitions, {[&] { bench::Command([&] { VorlenDataExtract(0, 0); }); },
                                                     [&] { bench::CopyAll(words, dir / "copy.bin"); }});
    bench::Row("extract 50,000 strings", extract[0], "copy of the datafile", extract[1],
               std::filesystem::file_size(words));
    auto rebuild =
        bench::Interleaved(kRepetitions, {[&] { bench::Command([&] { VorlenDataReplace(text.c_str(), 0); }); },
                                          [&] { bench::CopyAll(text, dir / "copy.txt"); }});
    bench::Row("rebuild 50,000 strings", rebuild[0], "copy of the text file", rebuild[1],
               std::filesystem::file_size(text));
    if (std::string(VorlenLastError()) != "") std::printf("error: %s\n", VorlenLastError());
    return 0;
}
