// Datafile listing beside its floor, a bare walk over the same records that keeps the same
// per-item state and hands the same lines to the same host list; vorlen-cli's whole listing
// beside a bare walk that writes the same lines; string package extraction and rebuild beside
// copies of the same bytes. Operation and baseline run in turn in each repetition.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_util.h"
#include "datafile/datafile_state.h"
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

// Walks the records of a well-formed datafile held in memory, calling `visit` with each item.
template <class Visit> void WalkRecords(const std::vector<uint8_t> &buf, Visit visit) {
    const uint8_t *p = buf.data();
    const int64_t n = static_cast<int64_t>(buf.size());
    int64_t pos = 12 + irvane::LoadU32(p + 8);
    if (p[pos] == 0) ++pos;
    const int64_t headEnd = pos + 8 + (int64_t{irvane::LoadU32(p + 4)} - 8);
    pos = headEnd < n - 5 ? headEnd : 0;
    irvane::binentry item;
    do {
        item.offset = pos;
        item.typeId = irvane::LoadU32(p + pos);
        item.size = irvane::LoadU32(p + pos + 4);
        item.namelength = irvane::LoadU32(p + pos + 8);
        pos += 12;
        const char *name = reinterpret_cast<const char *>(p + pos);
        if (item.namelength == 0)
            item.name = "Unnamed";
        else
            item.name.assign(name, strnlen(name, std::min<size_t>(item.namelength, irvane::kShortNameLength)));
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
    line += item.name;
    line += " - ";
    irvane::AppendResourceTypeName(line, item.typeId);
}

// The listing's floor: the file read, the records walked, the same items kept and the same
// lines handed to the same host list.
void BareListing(const std::string &path, bool expanded, std::vector<uint8_t> &buf,
                 std::vector<irvane::binentry> &items) {
    ReadWhole(path, buf);
    items.clear();
    bench::HostList().clear();
    std::string line;
    WalkRecords(buf, [&](const irvane::binentry &item) {
        items.push_back(item);
        if (!expanded) return bench::KeepLine(items.back().name.c_str());
        ExpandedLine(line, items.back());
        bench::KeepLine(line.c_str());
    });
}

// vorlen-cli's floor: the file read, the records walked and "index, tab, line" written to a
// stream in large chunks, printable ASCII as it is (the records here hold nothing else).
void BareCliListing(const std::string &path, std::vector<uint8_t> &buf, std::FILE *out) {
    ReadWhole(path, buf);
    std::string chunk, line;
    chunk.reserve(257 * 1024);
    size_t index = 0;
    WalkRecords(buf, [&](const irvane::binentry &item) {
        ExpandedLine(line, item);
        char digits[24];
        chunk.append(digits, std::to_chars(digits, digits + sizeof digits, index++).ptr);
        chunk += '\t';
        for (size_t i = 0; i < line.size();) {
            size_t run = i;
            while (run < line.size() && static_cast<unsigned char>(line[run]) >= 0x20 &&
                   static_cast<unsigned char>(line[run]) < 0x7F)
                ++run;
            chunk.append(line, i, run - i);
            if (run == line.size()) break;
            auto b = static_cast<unsigned char>(line[run]);
            chunk += static_cast<char>(0xC0 | (b >> 6));
            chunk += static_cast<char>(0x80 | (b & 0x3F));
            i = run + 1;
        }
        chunk += '\n';
        if (chunk.size() >= 256 * 1024) {
            std::fwrite(chunk.data(), 1, chunk.size(), out);
            chunk.clear();
        }
    });
    std::fwrite(chunk.data(), 1, chunk.size(), out);
    std::fflush(out);
}

// Bytes the loaded datafile's items hold, names included.
size_t ItemBytes() {
    size_t bytes = irvane::CurrentDatafile.items.capacity() * sizeof(irvane::binentry);
    const size_t inPlace = std::string().capacity();
    for (const auto &item : irvane::CurrentDatafile.items)
        bytes += item.name.capacity() > inPlace ? item.name.capacity() + 1 : 0;
    return bytes;
}

void ListRows(const char *what, const std::string &path, bool expanded, int repetitions) {
    ItemCallback callback = &bench::KeepLine;
    std::vector<uint8_t> buf;
    std::vector<irvane::binentry> items;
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

    const std::string many = dir / "Many.data";
    WriteDatafile(many, 100000, 32, [](uint32_t i) { return "Object_" + std::to_string(i); });
    const std::string longNames = dir / "LongNames.data";
    WriteDatafile(longNames, 100000, 32, [](uint32_t i) { return std::string(4096, char('a' + i % 26)); });
    const std::string million = dir / "Million.data";
    WriteDatafile(million, 1000000, 4, [](uint32_t i) { return "Obj_" + std::to_string(i); });
    const std::string single = dir / "Single.data";
    WriteDatafile(single, 1, 4, [](uint32_t) { return std::string("Obj_0"); });

    std::vector<fixtures::PackageString> strings;
    for (uint32_t i = 0; i < 50000; ++i)
        strings.push_back(
            {i, u"A line of some thirty-odd characters " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26))});
    const std::string words = dir / "Words.data";
    testing_support::WriteFile(
        words, fixtures::DatafileBytes(fixtures::HeadRecord(),
                                       {Record(0x6E3C9C6F, "Words", 1, fixtures::StringPackagePayload(strings))}));

    std::printf("%d repetitions each, median; operation and baseline in turn\n", kRepetitions);
    bench::Header();
    ListRows("list 100,000 records", many, false, kRepetitions);
    ListRows("list 100,000 records, expanded", many, true, kRepetitions);
    ListRows("list 100,000 records, 4 KiB names", longNames, false, 5);
    std::printf("%-36s %9.2f MB kept by the listed items\n", "  4 KiB names:", static_cast<double>(ItemBytes()) / 1e6);

    // The whole vorlen-cli process; its start-up, measured on a datafile of one record, is
    // subtracted.
    {
        std::vector<uint8_t> buf;
        std::FILE *devNull = std::fopen("/dev/null", "wb");
        auto cli = [&](const std::string &file) {
            return [file] {
                if (!bench::RunQuiet({VORLEN_CLI_PATH, "--plugin-dir", VORLEN_PLUGIN_DIR, "data-list", "-v", file}))
                    std::printf("vorlen-cli failed on %s\n", file.c_str());
            };
        };
        auto ms = bench::Interleaved(5, {cli(million), cli(single), [&] { BareCliListing(million, buf, devNull); }});
        std::fclose(devNull);
        bench::Row("vorlen-cli data-list -v, 1,000,000", ms[0] - ms[1], "bare walk writing the lines", ms[2],
                   std::filesystem::file_size(million));
        std::printf("%-36s %9.2f ms\n", "  vorlen-cli start-up (subtracted)", ms[1]);
    }

    ItemCallback ignore = &testing_support::IgnoreLine;
    VorlenDataLoad(words.c_str(), &ignore, 0);
    const std::string text = dir / "Words.txt";
    auto extract = bench::Interleaved(
        kRepetitions, {[&] { bench::Command([&] { VorlenDataExtract(0, 0); }); },
                       [&] { bench::CopyAll(words, dir / "copy.bin"); }});
    bench::Row("extract 50,000 strings", extract[0], "copy of the datafile", extract[1],
               std::filesystem::file_size(words));
    auto rebuild = bench::Interleaved(
        kRepetitions, {[&] { bench::Command([&] { VorlenDataReplace(text.c_str(), 0); }); },
                       [&] { bench::CopyAll(text, dir / "copy.txt"); }});
    bench::Row("rebuild 50,000 strings", rebuild[0], "copy of the text file", rebuild[1],
               std::filesystem::file_size(text));
    if (std::string(VorlenLastError()) != "") std::printf("error: %s\n", VorlenLastError());
    return 0;
}
