// An entry of many blocks decoded on several threads: the same bytes and lines as on one, also
// when a block fails, runs past the end of the archive or names an unknown compression, and while
// other threads decode entries of the same archive at once. Run under ThreadSanitizer by the
// tsan preset.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "archive/forge_ops.h"
#include "engine/byte_source.h"
#include "engine/diagnostics.h"
#include "forge_builder.h"
#include "io/output_run.h"

namespace {

using forge_fixture::Bytes;
using forge_fixture::Packing;

// Two entries of 300 blocks of 4096 bytes each, LZO1X and LZO2A, the first with some blocks that
// do not compress (and so are stored) between the others; `damage` changes the built archive.
Bytes ManyBlocks(const std::function<void(forge_fixture::ArchivePlan &)> &plan = {},
                 const std::function<void(forge_fixture::Forge &)> &damage = {}) {
    forge_fixture::ArchivePlan p;
    for (Packing packing : {Packing::Lzo1x, Packing::Lzo2a}) {
        Bytes content = forge_fixture::CompressibleBytes(300 * 4096, packing == Packing::Lzo1x ? 1 : 2);
        const Bytes noise = forge_fixture::NoiseBytes(4096, 3);
        // The fixture's LZO2A compressor has no room for what noise grows to.
        for (size_t block : {7, 100, 101, 299})
            if (packing == Packing::Lzo1x) std::copy(noise.begin(), noise.end(), content.begin() + long(block * 4096));
        forge_fixture::EntryPlan e;
        e.name = packing == Packing::Lzo1x ? "one.data" : "two.data";
        e.data.content = std::move(content);
        e.data.packing = packing;
        e.data.blockLength = 4096;
        p.entries.push_back(std::move(e));
    }
    if (plan) plan(p);
    forge_fixture::Forge f = forge_fixture::BuildForge(p);
    if (damage) damage(f);
    return f.bytes;
}

struct Decoded {
    bool ok = false;
    Bytes bytes;
    std::vector<std::string> lines;
    bool operator==(const Decoded &) const = default;
};

Decoded Extract(const irvane::ForgeIndex &index, const irvane::ByteSource &archive, int32_t entry,
                unsigned threads) {
    Decoded d;
    irvane::CollectingDiagnostics log;
    irvane::MemoryOutputs outputs;
    d.ok = irvane::ExtractEntry(index, archive, entry, false, outputs, log, threads);
    d.bytes = outputs.writer.Bytes();
    d.lines = log.lines;
    return d;
}

irvane::ForgeIndex IndexOf(const irvane::ByteSource &archive) {
    irvane::ForgeIndex index;
    irvane::SilentDiagnostics quiet;
    EXPECT_TRUE(irvane::LoadForgeIndex(archive, "many.forge", index, quiet, {}, false));
    return index;
}

// The first entry's block k claims one byte more than it decodes to.
void LongerBlock(forge_fixture::Forge &f, size_t k) {
    const uint64_t pair = f.entries[0].dataContainerAt + 17 + 4 * k;
    forge_fixture::PutU16(f.bytes, pair, uint16_t(forge_fixture::GetU16(f.bytes, pair) + 1));
}

TEST(DecodeThreads, ManyBlocksGiveWhatOneThreadGives) {
    struct Case {
        std::string name;
        Bytes archive;
        bool ok;
    };
    const Case cases[] = {
        {"whole", ManyBlocks(), true},
        {"a block fails in the middle", ManyBlocks({}, [](forge_fixture::Forge &f) { LongerBlock(f, 150); }), false},
        {"the last block fails", ManyBlocks({}, [](forge_fixture::Forge &f) { LongerBlock(f, 299); }), false},
        {"the archive ends inside the blocks",
         ManyBlocks({}, [](forge_fixture::Forge &f) { f.bytes.resize(f.entries[1].dataBlocksAt + 200000); }), false},
        {"an unknown compression",
         ManyBlocks([](forge_fixture::ArchivePlan &p) { p.entries[1].data.compressionId = 7; }), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const irvane::MemorySource archive(c.archive);
        const irvane::ForgeIndex index = IndexOf(archive);
        const int32_t entry = c.name == "whole" || c.name.find("fails") != std::string::npos ? 0 : 1;
        const Decoded one = Extract(index, archive, entry, 1);
        EXPECT_EQ(one.ok, c.ok);
        if (c.ok) EXPECT_EQ(one.bytes.size(), 300u * 4096);
        for (unsigned threads : {2u, 4u, 6u, 64u}) {
            SCOPED_TRACE(threads);
            EXPECT_EQ(Extract(index, archive, entry, threads), one);
        }
    }
}

// Threads that each decode every entry on threads of their own, over one archive in memory.
TEST(DecodeThreads, ThreadsThatEachDecodeOnThreadsAgree) {
    const Bytes bytes = ManyBlocks();
    const irvane::MemorySource archive(bytes);
    const irvane::ForgeIndex index = IndexOf(archive);
    const std::vector<Decoded> expected = {Extract(index, archive, 0, 1), Extract(index, archive, 1, 1)};
    std::vector<std::vector<Decoded>> got(4);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < got.size(); ++t)
        workers.emplace_back([&, t] {
            for (int32_t entry = 0; entry < 2; ++entry)
                got[t].push_back(Extract(index, archive, entry, 2 + t));
        });
    for (std::thread &w : workers)
        w.join();
    for (const std::vector<Decoded> &g : got)
        EXPECT_EQ(g, expected);
}

} // namespace
