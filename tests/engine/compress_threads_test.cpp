// A rebuild that compresses its new containers on several threads: the same bytes and lines as
// on one thread, every entry extracting to its file, blocks that do not shrink stored as they
// are, and several such rebuilds of one archive at once. Run under ThreadSanitizer by the tsan
// preset.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "archive/compress_blocks.h"
#include "archive/forge_ops.h"
#include "engine/byte_source.h"
#include "engine/diagnostics.h"
#include "engine_scene.h"
#include "io/output_run.h"

namespace {

using engine_scene::Bytes;
using forge_fixture::Packing;

struct Rebuilt {
    bool ok = false;
    Bytes bytes;
    std::vector<std::string> lines;
    bool operator==(const Rebuilt &) const = default;
};

irvane::ForgeIndex IndexOf(const irvane::ByteSource &archive) {
    irvane::ForgeIndex index;
    irvane::SilentDiagnostics quiet;
    EXPECT_TRUE(irvane::LoadForgeIndex(archive, "game.forge", index, quiet, {}, false));
    return index;
}

// Six entries; the replacements: the first entry by 40 blocks with one of noise among them and a
// short last block, an empty file, a file of noise only, and the last entry by a few bytes.
struct Scene {
    Bytes archive;
    std::vector<Bytes> files;
    std::vector<int32_t> entries{0, 2, 3, 5};
    Scene() {
        forge_fixture::ArchivePlan plan;
        for (uint32_t i = 0; i < 6; ++i)
            plan.entries.push_back(engine_scene::Entry("e" + std::to_string(i) + ".data",
                                                       engine_scene::Datafile(3000 + 700 * i, i), Packing::Lzo1x));
        archive = forge_fixture::BuildForge(plan).bytes;
        Bytes many = engine_scene::Datafile(40 * 32768 + 100, 9);
        const Bytes noise = forge_fixture::NoiseBytes(32768, 4);
        std::copy(noise.begin(), noise.end(), many.begin() + 7 * 32768);
        files = {many, Bytes{}, forge_fixture::NoiseBytes(70000, 5), engine_scene::Datafile(100, 6)};
    }
};

Rebuilt Rebuild(const Scene &s, irvane::RebuildPacking packing) {
    const irvane::MemorySource archive(s.archive);
    std::vector<irvane::MemorySource> sources(s.files.begin(), s.files.end());
    std::vector<irvane::EntryReplacement> list;
    for (size_t k = 0; k < s.entries.size(); ++k)
        list.push_back({s.entries[k], &sources[k]});
    Rebuilt r;
    irvane::CollectingDiagnostics log;
    irvane::MemoryOutputs outputs;
    r.ok = irvane::RebuildArchive(IndexOf(archive), archive, list, "out.forge", outputs, log, packing);
    r.bytes = outputs.writer.Bytes();
    r.lines = log.lines;
    return r;
}

// The data container of `entry`: its compression id and its size pairs (unpacked, packed).
struct DataContainer {
    uint8_t compression = 0;
    std::vector<std::pair<uint16_t, uint16_t>> sizes;
};
DataContainer DataContainerOf(const Bytes &archive, int32_t entry) {
    const irvane::MemorySource source(archive);
    const auto pairs = [&](uint64_t head) {
        std::vector<std::pair<uint16_t, uint16_t>> sizes(forge_fixture::GetU16(archive, head + 15));
        for (size_t b = 0; b < sizes.size(); ++b)
            sizes[b] = {forge_fixture::GetU16(archive, head + 17 + 4 * b),
                        forge_fixture::GetU16(archive, head + 19 + 4 * b)};
        return sizes;
    };
    uint64_t at = IndexOf(source).entries[size_t(entry)].dataoffset + 440; // the index container
    const auto index = pairs(at);
    at += 17 + 4 * index.size();
    for (const auto &pair : index)
        at += 4 + pair.second;
    return {archive[at + 10], pairs(at)};
}

TEST(CompressThreads, ARebuildGivesOnAnyThreadsWhatOneThreadGives) {
    const Scene s;
    const Rebuilt one = Rebuild(s, {true, 1});
    ASSERT_TRUE(one.ok) << testing::PrintToString(one.lines);
    for (unsigned threads : {2u, 4u, 6u, 64u}) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(Rebuild(s, {true, threads}), one);
    }
    EXPECT_LT(one.bytes.size(), Rebuild(s, {false, 1}).bytes.size());

    // LZO1X; a block is packed only when it shrinks, so noise is stored as it is.
    const DataContainer many = DataContainerOf(one.bytes, 0), empty = DataContainerOf(one.bytes, 2),
                        noise = DataContainerOf(one.bytes, 3);
    EXPECT_EQ(many.compression, 1);
    ASSERT_EQ(many.sizes.size(), 41u);
    EXPECT_LT(many.sizes[0].second, many.sizes[0].first);
    EXPECT_EQ(many.sizes[7].second, many.sizes[7].first);
    EXPECT_EQ(empty.sizes, (std::vector<std::pair<uint16_t, uint16_t>>{{0, 0}}));
    ASSERT_EQ(noise.sizes.size(), 3u);
    for (const auto &[unpacked, packed] : noise.sizes)
        EXPECT_EQ(packed, unpacked);

    const irvane::MemorySource rebuilt(one.bytes), original(s.archive);
    const irvane::ForgeIndex index = IndexOf(rebuilt), before = IndexOf(original);
    irvane::SilentDiagnostics quiet;
    for (int32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        irvane::MemoryOutputs got, was;
        ASSERT_TRUE(irvane::ExtractEntry(index, rebuilt, i, false, got, quiet));
        const auto k = std::find(s.entries.begin(), s.entries.end(), i) - s.entries.begin();
        if (size_t(k) < s.entries.size()) {
            EXPECT_EQ(got.writer.Bytes(), s.files[size_t(k)]);
        } else {
            ASSERT_TRUE(irvane::ExtractEntry(before, original, i, false, was, quiet));
            EXPECT_EQ(got.writer.Bytes(), was.writer.Bytes());
        }
    }
}

// Nothing to replace: the archive as it is, with no blocks to share out.
TEST(CompressThreads, NothingToReplaceCopiesTheArchive) {
    Scene s;
    s.entries.clear();
    s.files.clear();
    for (unsigned threads : {1u, 4u}) {
        const Rebuilt r = Rebuild(s, {true, threads});
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.bytes, s.archive);
    }
}

// Threads that each rebuild the same archive on threads of their own.
TEST(CompressThreads, RebuildsOfOneArchiveAtOnceAgree) {
    const Scene s;
    const Rebuilt expected = Rebuild(s, {true, 1});
    std::vector<Rebuilt> got(3);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < got.size(); ++t)
        workers.emplace_back([&, t] { got[t] = Rebuild(s, {true, 2 + t}); });
    for (std::thread &w : workers)
        w.join();
    for (const Rebuilt &g : got)
        EXPECT_EQ(g, expected);
}

} // namespace
