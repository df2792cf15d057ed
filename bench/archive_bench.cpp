// Archive loading beside its floor, a bare walk over the same tables that keeps the same
// per-entry state and hands the same lines to the same host list, and beside a read of only the
// tables' bytes; rebuilds and extraction beside copies of the same size; vorlen-cli's
// extraction by names beside the same extraction by indices; vorlen-cli extracting 50,000 small
// entries beside a bare loop that decodes the same blocks and writes the same files. Operation
// and baseline run in turn in each repetition.
#include <fcntl.h>
#include <lzo/lzo1x.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_state.h"
#include "archive/size_format.h"
#include "bench_util.h"
#include "forge_builder.h"
#include "io/file_stream.h"
#include "plugin_log.h"
#include "test_files.h"
#include "vorlen_plugin.h"

namespace {

constexpr int kRepetitions = 5;
constexpr uint32_t kDirectoryAt = 1046;
constexpr uint32_t kDescriptorAt = kDirectoryAt + 36;
constexpr uint32_t kEntryTableAt = kDescriptorAt + 48;

std::string Write(const std::string &name, const forge_fixture::Forge &forge) {
    testing_support::WriteFile(name, forge.bytes);
    return (std::filesystem::current_path() / name).string();
}

// An archive of `count` entries that holds only its index, which is all that loading reads.
template <class NameOf> std::string WriteIndexOnly(const std::string &name, uint32_t count, NameOf nameOf) {
    testing_support::WriteFile(name, forge_fixture::IndexOnlyArchive(count, nameOf));
    return (std::filesystem::current_path() / name).string();
}

// The tables' bytes, read with one positioned read each into buffers kept between runs.
struct Tables {
    std::vector<uint8_t> head, entries, records;
};

void ReadTables(const std::string &path, Tables &t) {
    int fd = ::open(path.c_str(), O_RDONLY);
    t.head.resize(kEntryTableAt);
    if (::pread(fd, t.head.data(), t.head.size(), 0) < 0) t.head.clear();
    const uint32_t count = irvane::LoadU32(t.head.data() + kDirectoryAt);
    const uint32_t entriesAt = irvane::LoadU32(t.head.data() + kDescriptorAt + 8);
    const uint32_t recordsAt = irvane::LoadU32(t.head.data() + kDescriptorAt + 32);
    t.entries.resize(uint64_t{count} * 16);
    t.records.resize(uint64_t{count} * 188);
    if (::pread(fd, t.entries.data(), t.entries.size(), entriesAt) < 0) t.entries.clear();
    if (::pread(fd, t.records.data(), t.records.size(), recordsAt) < 0) t.records.clear();
    ::close(fd);
}

// Loading's floor: the tables read, every entry decoded into the same records and the same
// lines handed to the same host list.
void BareLoad(const std::string &path, bool expanded, Tables &t, std::vector<irvane::forgeentry> &entries,
              std::vector<irvane::scimitarindex2> &records) {
    using irvane::LoadU32;
    ReadTables(path, t);
    const size_t count = t.entries.size() / 16;
    entries.assign(count, irvane::forgeentry{});
    for (size_t i = 0; i < count; ++i)
        std::memcpy(&entries[i], t.entries.data() + 16 * i, 16);
    records.assign(count, irvane::scimitarindex2{});
    bench::HostList().clear();
    std::string line;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t *p = t.records.data() + 188 * i;
        irvane::scimitarindex2 &r = records[i];
        r.packedsize = LoadU32(p);
        r.quadword = LoadU32(p + 4) | uint64_t{LoadU32(p + 8)} << 32;
        for (int k = 0; k < 4; ++k)
            r.headwords[k] = LoadU32(p + 12 + 4 * k);
        r.next = static_cast<int32_t>(LoadU32(p + 28));
        r.previous = static_cast<int32_t>(LoadU32(p + 32));
        r.auxword = LoadU32(p + 36);
        r.unixtime = LoadU32(p + 40);
        r.time = r.unixtime / 86400.0 + 25569.0;
        const char *name = reinterpret_cast<const char *>(p + 44);
        r.name.assign(name, strnlen(name, 128));
        for (int k = 0; k < 4; ++k)
            r.tailwords[k] = LoadU32(p + 172 + 4 * k);
        if (!expanded) {
            bench::KeepLine(r.name.c_str());
            continue;
        }
        line.assign(r.name);
        line += "        (";
        irvane::AppendByteSizeText(line, r.packedsize);
        line += ')';
        bench::KeepLine(line.c_str());
    }
}

void LoadRows(const char *what, const std::string &path, bool expanded, bool withTableRead) {
    ItemCallback callback = &bench::KeepLine;
    Tables t;
    std::vector<irvane::forgeentry> entries;
    std::vector<irvane::scimitarindex2> records;
    auto ms = bench::Interleaved(kRepetitions, {[&] {
                                                    bench::HostList().clear();
                                                    VorlenLoad(path.c_str(), &callback, expanded);
                                                },
                                                [&] { BareLoad(path, expanded, t, entries, records); },
                                                [&] { ReadTables(path, t); }});
    const auto size = std::filesystem::file_size(path);
    bench::Row(what, ms[0], "bare walk, same records, lines", ms[1], size);
    if (withTableRead) bench::Row(what, ms[0], "read only the tables' bytes", ms[2], size);
}

bench::Work Cli(const std::vector<std::string> &args) {
    std::vector<std::string> argv{VORLEN_CLI_PATH, "--plugin-dir", VORLEN_PLUGIN_DIR};
    argv.insert(argv.end(), args.begin(), args.end());
    return [argv] {
        if (!bench::RunQuiet(argv)) std::printf("vorlen-cli failed: %s\n", argv[3].c_str());
    };
}

// Extraction by `n` names against the same entries chosen by index.
void NamesRow(const std::string &archive, int n) {
    std::vector<std::string> byName{"-C", "out", "extract", archive}, byIndex{"-C", "out", "extract", archive};
    std::string indices;
    for (int i = 0; i < n; ++i) {
        int entry = i * (40000 / n);
        byName.push_back("Entry_" + std::to_string(entry) + ".data");
        indices += (i ? "," : "") + std::to_string(entry);
    }
    byIndex.push_back("-i");
    byIndex.push_back(indices);
    auto ms = bench::Interleaved(3, {Cli(byName), Cli(byIndex)});
    std::string what = "vorlen-cli extract by " + std::to_string(n) + " names";
    bench::Row(what.c_str(), ms[0], "the same entries by index", ms[1], std::filesystem::file_size(archive));
}

// Extraction's floor: the archive opened once, each entry's blocks read with one positioned
// read, decoded with liblzo2 (or copied when stored) and written to a file of its own with one
// open, write and close.
void BareExtract(const std::string &archive, const forge_fixture::Forge &forge, const std::string &folder) {
    int fd = ::open(archive.c_str(), O_RDONLY);
    std::vector<uint8_t> packed, unpacked;
    for (size_t i = 0; i < forge.entries.size(); ++i) {
        const forge_fixture::EntryLayout &e = forge.entries[i];
        size_t packedBytes = 0, total = 0;
        for (size_t k = 0; k < e.dataPacked.size(); ++k) {
            packedBytes += 4 + e.dataPacked[k];
            total += e.dataUnpacked[k];
        }
        packed.resize(packedBytes);
        unpacked.resize(total);
        if (::pread(fd, packed.data(), packedBytes, static_cast<off_t>(e.dataBlocksAt)) !=
            static_cast<ssize_t>(packedBytes))
            std::printf("short read of entry %zu\n", i);
        size_t in = 0, out = 0;
        for (size_t k = 0; k < e.dataPacked.size(); ++k) {
            in += 4;
            lzo_uint got = e.dataUnpacked[k];
            if (e.dataPacked[k] == e.dataUnpacked[k])
                std::memcpy(unpacked.data() + out, packed.data() + in, got);
            else if (lzo1x_decompress_safe(packed.data() + in, e.dataPacked[k], unpacked.data() + out, &got, nullptr) !=
                     LZO_E_OK)
                std::printf("entry %zu does not decode\n", i);
            in += e.dataPacked[k];
            out += got;
        }
        const std::string name = folder + "/Entry_" + std::to_string(i) + ".data";
        int to = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (to < 0 || ::write(to, unpacked.data(), out) != static_cast<ssize_t>(out))
            std::printf("cannot write %s\n", name.c_str());
        if (to >= 0) ::close(to);
    }
    ::close(fd);
}

// Medians of several works run in turn, each into a folder emptied before it (not timed), so
// that every run creates its files anew.
std::vector<double> InterleavedIntoEmpty(int repetitions, const std::vector<std::string> &folders,
                                         const std::vector<bench::Work> &works) {
    std::vector<std::vector<double>> ms(works.size());
    for (int i = 0; i < repetitions; ++i)
        for (size_t k = 0; k < works.size(); ++k) {
            std::filesystem::remove_all(folders[k]);
            std::filesystem::create_directory(folders[k]);
            ::sync();
            ms[k].push_back(bench::MedianMs(1, works[k]));
        }
    std::vector<double> medians;
    for (auto &m : ms) {
        std::sort(m.begin(), m.end());
        medians.push_back(m[m.size() / 2]);
    }
    return medians;
}

void IgnoreHandleLine(void *, const char *) {}

// vorlen-cli extracting every entry of an archive of 50,000 entries of 2 KiB beside the bare
// loop, into empty folders; the plug-in's own extraction loop and an archive handle's in this
// process as third and fourth figures; then the same over the files of an earlier extraction, which the plug-in
// replaces through a new file and a rename (nothing partial under a final name) while the bare loop truncates and
// rewrites them in place.
void SmallEntriesRows() {
    forge_fixture::ArchivePlan plan;
    for (int i = 0; i < 50000; ++i) {
        forge_fixture::EntryPlan e;
        e.name = "Entry_" + std::to_string(i) + ".data";
        e.data.content = forge_fixture::CompressibleBytes(2048, static_cast<uint32_t>(i));
        e.data.packing = forge_fixture::Packing::Lzo1x;
        plan.entries.push_back(std::move(e));
    }
    const forge_fixture::Forge forge = forge_fixture::BuildForge(plan);
    const std::string archive = Write("small50k.forge", forge);
    ItemCallback ignore = &testing_support::IgnoreLine;
    const bench::Work cli = Cli({"-C", "cli50k", "extract", archive});
    const bench::Work bare = [&] { BareExtract(archive, forge, "bare50k"); };
    const bench::Work plugin = [&] {
        testing_support::WorkingFolder in("plugin50k");
        VorlenLoad(archive.c_str(), &ignore, 0);
        bench::Command([&] {
            for (int32_t i = 0; i < 50000; ++i)
                VorlenExtract(i, 0);
        });
    };
    // As unpack and the window extract: one handle, one run, every entry into a folder.
    const bench::Work handle = [&] {
        VorlenArchive *a = nullptr;
        if (VorlenArchiveOpen(archive.c_str(), &IgnoreHandleLine, nullptr, &a) == VorlenOk) {
            VorlenArchiveBeginRun(a, nullptr, nullptr);
            for (int32_t i = 0; i < 50000; ++i)
                if (VorlenArchiveExtract(a, i, "handle50k", 0) != VorlenOk) std::printf("entry %d not extracted\n", i);
        }
        VorlenArchiveClose(a);
    };
    const std::vector<std::string> folders{"cli50k", "bare50k", "plugin50k", "handle50k"};
    auto ms = InterleavedIntoEmpty(kRepetitions, folders, {cli, bare, plugin, handle});
    const auto size = std::filesystem::file_size(archive);
    bench::Row("vorlen-cli extract 50,000 of 2 KiB", ms[0], "bare decode-and-write loop", ms[1], size);
    bench::Row("  the plug-in's loop, load included", ms[2], "bare decode-and-write loop", ms[1], size);
    bench::Row("  the handle's loop, open included", ms[3], "bare decode-and-write loop", ms[1], size);
    bool same = true;
    for (int i = 0; i < 50000 && same; i += 997) {
        const std::string name = "/Entry_" + std::to_string(i) + ".data";
        const auto &content = plan.entries[static_cast<size_t>(i)].data.content;
        for (const std::string &folder : folders)
            same = same && testing_support::ReadFile(folder + name) == content;
    }
    std::printf("%-36s %s\n", "", same ? "all four wrote the entries' datafiles" : "THE WRITTEN FILES DIFFER");
    auto over = bench::Interleaved(kRepetitions, {cli, bare});
    bench::Row("  the same over an earlier extraction", over[0], "bare loop, truncating in place", over[1], size);
    for (const std::string &folder : folders)
        std::filesystem::remove_all(folder);
}

} // namespace

// With the argument "small", only the rows of the 50,000 small entries.
int main(int argc, char **argv) {
    bench::PinToOneCore();
    testing_support::TempDir dir;
    testing_support::WorkingFolder folder(dir.Path());
    testing_support::StartPlugin(&testing_support::IgnoreLine);
    ItemCallback ignore = &testing_support::IgnoreLine;
    if (argc > 1 && std::string(argv[1]) == "small") {
        std::printf("%d repetitions each, median; operation and baselines in turn\n", kRepetitions);
        bench::Header();
        SmallEntriesRows();
        return 0;
    }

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
    const std::string index400k =
        WriteIndexOnly("index400k.forge", 400000, [](uint32_t i) { return "Entry_" + std::to_string(i) + ".data"; });
    const std::string long400k = WriteIndexOnly("long400k.forge", 400000, [](uint32_t i) {
        std::string name = "Entry_" + std::to_string(i);
        return name + std::string(128 - name.size(), 'x');
    });
    std::filesystem::create_directory("out");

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

    std::printf("%d repetitions each, median; operation and baselines in turn\n", kRepetitions);
    bench::Header();
    SmallEntriesRows();
    LoadRows("load 40,000 entries", manyPath, false, true);
    LoadRows("load 40,000 entries, expanded", manyPath, true, false);
    LoadRows("load 400,000 entries", index400k, false, true);
    LoadRows("load 400,000, 128-character names", long400k, false, false);

    VorlenLoad(manyPath.c_str(), &ignore, 0);
    // Rebuilt archives are on the disk before they take their name, so the copy waits too.
    auto rebuild =
        bench::Interleaved(kRepetitions, {[&] { bench::Command([&] { VorlenReplace("replacement.data", 20000); }); },
                                          [&] { bench::Command([&] { VorlenRemove(20000); }); },
                                          [&] { bench::CopyAll(manyPath, "copy.forge", true); },
                                          [&] { bench::CopyAll(manyPath, "copy.forge"); }});
    bench::Row("replace an entry of 40,000", rebuild[0], "copy the archive and sync", rebuild[2], manySize);
    bench::Row("remove an entry of 40,000", rebuild[1], "copy the archive and sync", rebuild[2], manySize);
    bench::Row("copy the archive and sync", rebuild[2], "copy the archive", rebuild[3], manySize);
    NamesRow(manyPath, 1000);
    NamesRow(manyPath, 4000);

    VorlenLoad(bigPath.c_str(), &ignore, 0);
    VorlenExtract(0, 1);
    const auto dumpSize = std::filesystem::file_size("Large.data");
    testing_support::WriteFile("dumpsize.bin", forge_fixture::NoiseBytes(dumpSize, 3));
    auto extract = bench::Interleaved(kRepetitions, {[&] { bench::Command([&] { VorlenExtract(0, 0); }); },
                                                     [&] { bench::CopyAll("plain.bin", "copy.bin"); },
                                                     [&] { bench::Command([&] { VorlenExtract(0, 1); }); },
                                                     [&] { bench::CopyAll("dumpsize.bin", "copy.bin"); }});
    bench::Row("extract a 64 MiB LZO1X entry", extract[0], "copy the 64 MiB datafile", extract[1], largeSize);
    bench::Row("dump the same entry raw", extract[2], "copy a file of the dump's size", extract[3], dumpSize);
    return 0;
}
