// vorlen-cli unpack of a generated game folder (several archives of string packages, textures,
// meshes and large raw records) on 1, 4 and all cores; beside it a bare threaded loop that
// decodes the same entries' blocks with liblzo2 and writes them, on as many threads, and the
// same game done as a modder does it today: extract per archive and data-extract per datafile,
// one process each. Every run writes into a folder emptied before it (not timed); the page
// cache, not the disk, is what is measured.
#include <fcntl.h>
#include <sys/stat.h>
#include <lzo/lzo1x.h>
#include <lzo/lzo2a.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "forge_builder.h"
#include "game_builder.h"

namespace {

namespace fs = std::filesystem;
// Odd run counts give a true middle: sorted, 3 times have their median at index 1 and 7 at index
// 3, which is what size / 2 picks below.
constexpr int kRepetitions = 3;
constexpr int kPackRepetitions = 7;

// Sums the sizes of regular files at any depth; directories add nothing. It gives both the size of
// the generated game and the amount a run has written.
uintmax_t BytesUnder(const fs::path &folder) {
    uintmax_t n = 0;
    for (const auto &e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) n += e.file_size();
    return n;
}

// An archive on disk together with the layout its bytes were built from. lzo2a runs parallel to
// forge.entries: flag i tells which LZO decoder the packed blocks of entry i need, so both must
// keep the same order and length.
struct Archive {
    std::string path;
    forge_fixture::Forge forge;
    std::vector<bool> lzo2a;
};

// The sizes of the files unpack wrote for each entry's resources, from its manifest: index
// [archive][entry]; `rels` are the archives' paths as the manifest names them.
using ResourceSizes = std::vector<std::vector<std::vector<uint64_t>>>;
ResourceSizes ReadResourceSizes(const fs::path &manifest, const std::vector<std::string> &rels,
                                const std::vector<Archive> &archives) {
    ResourceSizes sizes(archives.size());
    for (size_t a = 0; a < archives.size(); ++a)
        sizes[a].resize(archives[a].forge.entries.size());
    std::ifstream in(manifest);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> cells;
        for (size_t from = 0;;) {
            const size_t tab = line.find('\t', from);
            cells.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
            if (tab == std::string::npos) break;
            from = tab + 1;
        }
        if (cells.size() < 7 || cells[3] != "resource") continue;
        const auto rel = std::find(rels.begin(), rels.end(), cells[5]);
        if (rel == rels.end()) continue;
        const size_t entry = std::stoul(cells[6]);
        std::vector<std::vector<uint64_t>> &of = sizes[static_cast<size_t>(rel - rels.begin())];
        if (entry < of.size()) of[entry].push_back(std::stoull(cells[1]));
    }
    return sizes;
}

// The floor: each entry's blocks read with one positioned read, decoded with liblzo2 (copied
// when stored) and written to a file of its own, entries shared out over `threads` threads.
// With `resources`, the floor of everything unpack writes: also, into a folder beside each
// entry, one file for each of its resources of the size unpack's has, its bytes taken from the
// decoded entry: the same bytes and files, without the conversions' work.
void BareUnpack(const std::vector<Archive> &archives, const fs::path &folder, int threads,
                const ResourceSizes *resources = nullptr) {
    std::vector<std::pair<size_t, size_t>> work;
    for (size_t a = 0; a < archives.size(); ++a)
        for (size_t i = 0; i < archives[a].forge.entries.size(); ++i)
            work.emplace_back(a, i);
    std::atomic<size_t> next{0};
    auto worker = [&] {
        std::vector<uint8_t> packed, unpacked;
        for (size_t w; (w = next++) < work.size();) {
            const Archive &archive = archives[work[w].first];
            const forge_fixture::EntryLayout &e = archive.forge.entries[work[w].second];
            size_t packedBytes = 0, total = 0;
            for (size_t k = 0; k < e.dataPacked.size(); ++k) {
                packedBytes += 4 + e.dataPacked[k];
                total += e.dataUnpacked[k];
            }
            packed.resize(packedBytes);
            unpacked.resize(total);
            int fd = ::open(archive.path.c_str(), O_RDONLY);
            if (::pread(fd, packed.data(), packedBytes, static_cast<off_t>(e.dataBlocksAt)) !=
                static_cast<ssize_t>(packedBytes))
                std::printf("short read\n");
            ::close(fd);
            size_t in = 0, out = 0;
            for (size_t k = 0; k < e.dataPacked.size(); ++k) {
                in += 4;
                lzo_uint got = e.dataUnpacked[k];
                int rc = LZO_E_OK;
                if (e.dataPacked[k] == e.dataUnpacked[k])
                    std::memcpy(unpacked.data() + out, packed.data() + in, got);
                else if (archive.lzo2a[work[w].second])
                    rc = lzo2a_decompress_safe(packed.data() + in, e.dataPacked[k], unpacked.data() + out, &got,
                                               nullptr);
                else
                    rc = lzo1x_decompress_safe(packed.data() + in, e.dataPacked[k], unpacked.data() + out, &got,
                                               nullptr);
                if (rc != LZO_E_OK) std::printf("a block does not decode\n");
                in += e.dataPacked[k];
                out += got;
            }
            const std::string name =
                (folder / ("E" + std::to_string(work[w].first) + "_" + std::to_string(work[w].second))).string();
            auto put = [&](const std::string &path, uint64_t size) {
                int to = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                for (uint64_t done = 0; to >= 0 && done < size;) {
                    const size_t piece = static_cast<size_t>(std::min<uint64_t>({size - done, out, 1 << 20}));
                    if (piece == 0 || ::write(to, unpacked.data(), piece) != static_cast<ssize_t>(piece)) break;
                    done += piece;
                }
                if (to < 0) std::printf("cannot write\n");
                if (to >= 0) ::close(to);
            };
            put(name, out);
            if (!resources) continue;
            const std::vector<uint64_t> &sizes = (*resources)[work[w].first][work[w].second];
            if (sizes.empty()) continue;
            ::mkdir((name + ".d").c_str(), 0755);
            for (size_t r = 0; r < sizes.size(); ++r)
                put(name + ".d/R" + std::to_string(r), sizes[r]);
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back(worker);
    for (std::thread &t : pool)
        t.join();
}

// The bytes an unpack into the emptied `out` reads back from files under it, traced by strace
// (every read and positioned read, by the path of its descriptor); -1 without strace.
int64_t BytesReadBack(const fs::path &out, const std::string &game, const fs::path &log) {
    if (!fs::exists("/usr/bin/strace")) return -1;
    fs::remove_all(out);
    if (!bench::RunQuiet({"/usr/bin/strace", "-f", "-y", "-s", "0", "-e", "trace=read,pread64,readv,preadv,preadv2",
                          "-o", log.string(), VORLEN_CLI_PATH, "--plugin-dir", VORLEN_PLUGIN_DIR, "unpack", "-j", "4",
                          "-C", out.string(), game}))
        return -1;
    const std::string under = out.string() + "/";
    int64_t bytes = 0;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        const size_t open = line.find('<'), close = line.find(">, ");
        const size_t equals = line.rfind(") = ");
        if (open == std::string::npos || close == std::string::npos || equals == std::string::npos) continue;
        if (line.compare(open + 1, under.size(), under) != 0) continue;
        const long long got = std::atoll(line.c_str() + equals + 4);
        if (got > 0) bytes += got;
    }
    return bytes;
}

// Median time of `work` over kRepetitions runs. Each run is measured on its own, which keeps the
// emptying and the sync out of the time; the sync keeps disk writes left by earlier work from
// slowing the run. The last run's files stay in `folder`, and the caller may measure them.
double IntoEmpty(const fs::path &folder, const bench::Work &work) {
    std::vector<double> ms;
    for (int i = 0; i < kRepetitions; ++i) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        ::sync();
        ms.push_back(bench::MedianMs(1, work));
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

bool Cli(const std::vector<std::string> &args) {
    std::vector<std::string> all{VORLEN_CLI_PATH, "--plugin-dir", VORLEN_PLUGIN_DIR};
    all.insert(all.end(), args.begin(), args.end());
    return bench::RunQuiet(all);
}

// vorlen-cli pack of 1, 10 and 100 changed entries of one archive of 200 (each unpacked into an
// OUT of its own), beside a copy of the archive that is flushed as the rebuild is; all four in
// turn in each repetition, each pack into an emptied NEWGAME (not timed).
void PackRows(const fs::path &dir) {
    forge_fixture::ArchivePlan big;
    for (int i = 0; i < 200; ++i) {
        forge_fixture::EntryPlan e;
        e.name = "Part_" + std::to_string(i) + ".bin";
        e.data.content = forge_fixture::CompressibleBytes(1 << 20, static_cast<uint32_t>(i));
        e.data.packing = forge_fixture::Packing::Lzo1x;
        big.entries.push_back(std::move(e));
    }
    const fs::path packGame = dir / "pack-game";
    fs::create_directories(packGame);
    const std::string archive = (packGame / "Big.forge").string();
    {
        // The inner scope frees the built archive's bytes before anything is timed.
        const forge_fixture::Forge forge = forge_fixture::BuildForge(big);
        FILE *f = std::fopen(archive.c_str(), "wb");
        std::fwrite(forge.bytes.data(), 1, forge.bytes.size(), f);
        std::fclose(f);
    }
    // Position k ties the arrays together: counts[k] goes with trees[k], rebuiltBytes[k] and ms[k
    // + 1], since ms[0] holds the plain copy.
    const std::vector<int> counts{1, 10, 100};
    std::vector<fs::path> trees;
    for (int n : counts) {
        trees.push_back(dir / ("pack-out-" + std::to_string(n)));
        Cli({"unpack", "-C", trees.back().string(), packGame.string()});
        for (int i = 0; i < n; ++i) {
            // Every second entry is changed, which spreads the changes out: 100 changes touch
            // parts 0, 2, ... 198 of the 200. Mode r+b overwrites the first byte in place, so the
            // file keeps its length.
            const fs::path p = trees.back() / "Big" / ("Part_" + std::to_string(i * 2) + ".bin");
            FILE *f = std::fopen(p.string().c_str(), "r+b");
            std::fputc('!', f);
            std::fclose(f);
        }
    }
    const fs::path newGame = dir / "pack-new";
    std::vector<uintmax_t> rebuiltBytes(counts.size());
    std::vector<std::vector<double>> ms(counts.size() + 1);
    auto timed = [](const bench::Work &work) {
        ::sync();
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    // More turns than the other rows: each is short, and the machine's noise is not.
    for (int r = 0; r < kPackRepetitions; ++r) {
        fs::remove(dir / "copy.forge");
        ms[0].push_back(timed([&] { bench::CopyAll(archive, (dir / "copy.forge").string(), true); }));
        for (size_t k = 0; k < counts.size(); ++k) {
            // Unlike IntoEmpty, this does not create the folder again; making it is part of the
            // timed command.
            fs::remove_all(newGame);
            ms[k + 1].push_back(timed([&] { Cli({"pack", "-C", newGame.string(), trees[k].string()}); }));
            // The folder was removed before the pack, so this size belongs to the archive just
            // written. If there is none, file_size throws and the bench ends.
            rebuiltBytes[k] = fs::file_size(newGame / "Big.forge");
        }
    }
    std::vector<double> medians;
    for (auto &m : ms) {
        std::sort(m.begin(), m.end());
        medians.push_back(m[m.size() / 2]);
    }
    const uintmax_t archiveBytes = fs::file_size(archive);
    std::printf("archive %ju bytes; rebuilt with 1 / 10 / 100 changed entries: %ju / %ju / %ju bytes\n", archiveBytes,
                rebuiltBytes[0], rebuiltBytes[1], rebuiltBytes[2]);
    for (size_t k = 0; k < counts.size(); ++k) {
        const std::string what = "vorlen-cli pack, " + std::to_string(counts[k]) + " changed";
        bench::Row(what.c_str(), medians[k + 1], "copy the archive and sync", medians[0], archiveBytes);
    }
}

} // namespace

int main(int argc, char **argv) {
    const fs::path dir = fs::temp_directory_path() / ("vorlen-unpack-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // `unpack_bench pack` runs only the pack rows.
    if (argc > 1 && std::string(argv[1]) == "pack") {
        bench::Header();
        PackRows(dir);
        fs::remove_all(dir);
        return 0;
    }
    // `unpack_bench setup DIR` only writes the game into DIR, for a profiler or strace.
    const bool setupOnly = argc > 2 && std::string(argv[1]) == "setup";
    game_fixture::GamePlan plan;
    plan.archives = 8;
    plan.entriesEach = 40;
    plan.rawBytes = 6 << 20;
    if (setupOnly) {
        fs::remove_all(dir);
        game_fixture::WriteGame(argv[2], plan);
        return 0;
    }
    std::vector<Archive> archives;
    std::vector<std::string> rels;
    for (const std::string &rel : game_fixture::WriteGame(dir / "game", plan)) {
        rels.push_back(rel);
        Archive a;
        a.path = (dir / "game" / rel).string();
        const int index = std::stoi(rel.substr(rel.size() - 8, 2));
        const forge_fixture::ArchivePlan archivePlan = game_fixture::GameArchive(plan, index);
        a.forge = forge_fixture::BuildForge(archivePlan);
        for (const forge_fixture::EntryPlan &e : archivePlan.entries)
            a.lzo2a.push_back(e.data.packing == forge_fixture::Packing::Lzo2a);
        archives.push_back(std::move(a));
    }
    const int all = static_cast<int>(std::thread::hardware_concurrency());
    const std::string game = (dir / "game").string();
    std::printf("game: %d archives of %d entries, %ju bytes; %d cores\n", plan.archives, plan.entriesEach,
                BytesUnder(dir / "game"), all);

    const fs::path out = dir / "out";
    Cli({"unpack", "-C", out.string(), game});
    const uintmax_t written = BytesUnder(out);
    std::vector<double> unpack;
    for (int j : {1, 4, all})
        unpack.push_back(IntoEmpty(out, [&] { Cli({"unpack", "-j", std::to_string(j), "-C", out.string(), game}); }));
    const fs::path bare = dir / "bare";
    const double bare1 = IntoEmpty(bare, [&] { BareUnpack(archives, bare, 1); });
    const double bare4 = IntoEmpty(bare, [&] { BareUnpack(archives, bare, 4); });
    const double bareAll = IntoEmpty(bare, [&] { BareUnpack(archives, bare, all); });
    const uintmax_t entryBytes = BytesUnder(bare);
    Cli({"unpack", "-C", out.string(), game});
    const ResourceSizes resources = ReadResourceSizes(out / "vorlen-manifest.tsv", rels, archives);
    const fs::path bareAllFolder = dir / "bare-all";
    std::vector<double> floor;
    for (int j : {1, 4, all})
        floor.push_back(IntoEmpty(bareAllFolder, [&] { BareUnpack(archives, bareAllFolder, j, &resources); }));
    const uintmax_t floorBytes = BytesUnder(bareAllFolder);

    // As a modder does it now: one extract per archive, one data-extract per datafile.
    const fs::path one = dir / "one";
    const double oneByOne = IntoEmpty(one, [&] {
        for (const Archive &a : archives) {
            const fs::path folder = one / fs::path(a.path).stem();
            fs::create_directories(folder);
            Cli({"extract", "-C", folder.string(), a.path});
            for (const auto &e : fs::directory_iterator(folder)) {
                const std::string name = e.path().filename().string();
                if (name.rfind("Blob", 0) == 0 || e.is_directory()) continue;
                fs::create_directories(e.path().string() + ".d");
                Cli({"data-extract", "-C", e.path().string() + ".d", e.path().string()});
            }
        }
    });

    auto rate = [](uintmax_t bytes, double ms) { return static_cast<double>(bytes) / 1e6 / (ms / 1000); };
    std::printf("unpack writes %ju bytes (entries %ju, the rest their datafiles' conversions)\n", written, entryBytes);
    bench::Row("vorlen-cli unpack -j 1", unpack[0], "bare decode-and-write, 1 thread", bare1, written);
    bench::Row("vorlen-cli unpack -j 4", unpack[1], "bare decode-and-write, 4 threads", bare4, written);
    bench::Row("vorlen-cli unpack -j 4", unpack[1], "vorlen-cli unpack -j 1", unpack[0], written);
    const std::string allText = "vorlen-cli unpack -j " + std::to_string(all);
    bench::Row(allText.c_str(), unpack[2], "vorlen-cli unpack -j 1", unpack[0], written);
    const std::string bareText = "bare decode-and-write, " + std::to_string(all) + " thr";
    bench::Row(allText.c_str(), unpack[2], bareText.c_str(), bareAll, written);
    bench::Row("vorlen-cli unpack -j 1", unpack[0], "extract + data-extract per file", oneByOne, written);
    std::printf("the floor of all unpack writes: %ju bytes (entries and files of its resources' sizes)\n", floorBytes);
    const int64_t readBack = BytesReadBack(out, game, dir / "strace.log");
    if (readBack < 0)
        std::printf("read back from OUT: not measured (no strace)\n");
    else
        std::printf("read back from OUT by unpack -j 4: %lld bytes, %.4f%% of the %ju it writes\n",
                    static_cast<long long>(readBack),
                    100.0 * static_cast<double>(readBack) / static_cast<double>(written), written);
    bench::Row("vorlen-cli unpack -j 1", unpack[0], "bare write of all, 1 thread", floor[0], written);
    bench::Row("vorlen-cli unpack -j 4", unpack[1], "bare write of all, 4 threads", floor[1], written);
    const std::string floorText = "bare write of all, " + std::to_string(all) + " thr";
    bench::Row(allText.c_str(), unpack[2], floorText.c_str(), floor[2], written);
    std::printf("rates: unpack -j 1 %.0f MB/s, -j 4 %.0f MB/s, -j %d %.0f MB/s; bare loop (entries only) 1 thread "
                "%.0f MB/s, %d threads %.0f MB/s\n",
                rate(written, unpack[0]), rate(written, unpack[1]), all, rate(written, unpack[2]),
                rate(entryBytes, bare1), all, rate(entryBytes, bareAll));

    PackRows(dir);
    fs::remove_all(dir);
    return 0;
}
