// Rebuilding archives: an entry replaced by a datafile, an entry removed.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_state.h"
#include "session/archive_session.h"
#include "session/session.h"
#include "archive/forge_ops.h"
#include "forge_builder.h"
#include "plugin_log.h"
#include "test_files.h"
#include "vorlen_plugin.h"

using forge_fixture::ArchivePlan;
using forge_fixture::BuildForge;
using forge_fixture::Bytes;
using forge_fixture::DatafileRecord;
using forge_fixture::EntryPlan;
using forge_fixture::Forge;
using forge_fixture::GetU16;
using forge_fixture::GetU32;
using testing_support::HashFile;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WorkingFolder;
using testing_support::WriteFile;

namespace {

// The vector behind PluginLog itself. Many tests index into it by position, so it has to be empty
// before the call under test; Load sees to that.
std::vector<std::string> &g_log = testing_support::PluginLog();

constexpr uint32_t kTypeId = 0xA2B7E917;

// A datafile of a head record and records of the given payload sizes.
Bytes Datafile(const std::vector<size_t> &sizes, uint32_t seed = 1) {
    // The head record has an empty payload and is present even when sizes is empty. A datafile
    // therefore holds one record more than sizes has elements, which the index lengths expected
    // below rely on.
    Bytes out = DatafileRecord(0x6E3C9C6F, 100, "head", {});
    for (size_t i = 0; i < sizes.size(); ++i) {
        // Ids count up from 200 and the noise seed moves with the record, so swapped or repeated
        // records would show in a comparison.
        Bytes r = DatafileRecord(kTypeId, uint32_t(200 + i), "item" + std::to_string(i),
                                 forge_fixture::NoiseBytes(sizes[i], seed + uint32_t(i)));
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

EntryPlan Entry(const std::string &name, Bytes payload) {
    EntryPlan e;
    e.name = name;
    e.data.content = std::move(payload);
    e.data.packing = forge_fixture::Packing::Lzo1x;
    // Depends on the length of the name: the six characters of e0.bin give 0x3006, which the
    // container test looks for.
    e.thirdword = 0x3000 + uint32_t(name.size());
    e.quadword = 0x0102030405060708ull;
    e.unixtime = 1200000000;
    return e;
}

// Load builds a plan, keeps its layout in built and its contents in payloads, and loads the
// written file. A rebuild then writes exampleNEW.forge next to it, and tests compare that file
// with built byte by byte before ExtractAll decodes it. ExtractAll loads the output in place of
// the archive, so checks on the loaded archive have to come before it.
class ArchiveRebuild : public testing::Test {
protected:
    void SetUp() override { testing_support::StartPlugin(); }
    // No rebuild touches the loaded archive.
    void TearDown() override {
        // Tests that overwrite the archive themselves set sourceEdited, and those that never call
        // Load leave the path empty; both skip the comparison.
        if (!archive.empty() && !sourceEdited) EXPECT_TRUE(ReadFile(archive) == built.bytes);
    }
    // Four entries; entry 1 takes four pages, the others one or two.
    ArchivePlan FourEntries() {
        ArchivePlan plan;
        plan.descriptorGap = 40;
        plan.entries = {Entry("e0.bin", Datafile({300})), Entry("e1.bin", forge_fixture::NoiseBytes(7000, 5)),
                        Entry("e2.bin", Datafile({100, 200})), Entry("e3.bin", Datafile({2500}))};
        // Noise stored unpacked keeps this entry at its full 7000 bytes, and with the headers it
        // fills 8192. The replacement tests count on that space.
        plan.entries[1].data.packing = forge_fixture::Packing::Stored;
        return plan;
    }
    void Load(const ArchivePlan &plan) {
        built = BuildForge(plan);
        // A test may call Load several times, and the contents of an earlier round must not stay
        // in front.
        payloads.clear();
        for (const EntryPlan &e : plan.entries)
            payloads.push_back(e.data.content);
        archive = source / "example.forge";
        WriteFile(archive, built.bytes);
        ItemCallback cb = &testing_support::IgnoreLine;
        ASSERT_EQ(VorlenLoad(archive.c_str(), &cb, 0), 1);
        g_log.clear();
    }
    std::string Output() const { return source / "exampleNEW.forge"; }
    std::string NewFile(const Bytes &bytes) {
        WriteFile(source / "new.data", bytes);
        return source / "new.data";
    }
    // Loads `path` (replacing the loaded archive) and extracts every entry.
    std::vector<Bytes> ExtractAll(const std::string &path) {
        ItemCallback cb = &testing_support::IgnoreLine;
        EXPECT_EQ(VorlenLoad(path.c_str(), &cb, 0), 1);
        std::vector<Bytes> out;
        for (size_t i = 0; i < irvane::CurrentArchive.records.size(); ++i) {
            EXPECT_EQ(VorlenExtract(int32_t(i), 0), 1) << i;
            // Read under the name in the loaded record, which is also the name the extraction
            // writes.
            out.push_back(ReadFile(work.Path() / irvane::CurrentArchive.records[i].name));
        }
        return out;
    }
    // An entry of the table takes 16 bytes and begins with its data offset. The table's position
    // comes from the source archive, so this also relies on the rebuild leaving the table where it
    // was.
    std::vector<uint32_t> Offsets(const Bytes &bytes, uint32_t count) const {
        std::vector<uint32_t> out;
        for (uint32_t j = 0; j < count; ++j)
            out.push_back(GetU32(bytes, built.entryTableOffset + 16 * j));
        return out;
    }

    // Folder takes its path from work and so must come after it; on the way out the working folder
    // is released before the directory is removed.
    TempDir source, work;
    WorkingFolder folder{work.Path()};
    Forge built;
    std::vector<Bytes> payloads;
    std::string archive;
    bool sourceEdited = false;
};

// A container is a 440-byte header and its payload, filled up to whole pages of 2048 bytes. A
// payload of 7652 gives 8092 and so 8192; a sum that is already a multiple stays as it is.
uint32_t PaddedLength(uint64_t payload) { return uint32_t((440 + payload + 2047) / 2048 * 2048); }

} // namespace

TEST_F(ArchiveRebuild, ReplaceWithASmallerFileKeepsEveryOffset) {
    Load(FourEntries());
    const uint64_t hash = HashFile(archive);
    const Bytes datafile = Datafile({50, 60});
    EXPECT_EQ(VorlenReplace(NewFile(datafile).c_str(), 1), 1);
    // Four bytes in front of the block, a two-byte record count and eight bytes for each of three
    // records (the head and two items), 30 in all. The data block has the same four bytes in
    // front.
    const uint64_t indexBytes = 4 + 2 + 3 * 8;
    const uint64_t dataBytes = 4 + datafile.size();
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"Replacing e1.bin", "Building file index...",
                                        std::to_string(indexBytes) + " bytes for compressed index.",
                                        "Compressing data (this could take a while)...",
                                        std::to_string(dataBytes) + " bytes for compressed data.", "Building file...",
                                        "Rebuilding archive...", "File should be okay.", "Done."}));
    EXPECT_EQ(HashFile(archive), hash);

    const Bytes out = ReadFile(Output());
    ASSERT_EQ(out.size(), built.bytes.size());
    EXPECT_EQ(Offsets(out, 4), Offsets(built.bytes, 4));
    const uint32_t at = built.entries[1].dataoffset;
    // Both containers add a 17-byte head and one four-byte size pair to their block.
    const uint32_t payload = uint32_t(indexBytes + 17 + 4 + dataBytes + 17 + 4);
    // The payload length is stored in three places, which have to agree: the entry table, the
    // record table and the container itself. The 16 and the 188 step over entry 0 in the two
    // tables.
    EXPECT_EQ(GetU32(out, built.entryTableOffset + 16 + 12), payload);
    EXPECT_EQ(GetU32(out, built.recordTableOffset + 188), payload);
    EXPECT_EQ(GetU32(out, at + 395), payload);
    // Zero fill from the new container's padding up to the next entry.
    for (uint64_t i = at + 440 + payload; i < built.entries[2].dataoffset; ++i)
        ASSERT_EQ(out[i], 0) << i;
    // Everything outside the replaced container and the two size fields is the archive's.
    Bytes masked = out, original = built.bytes;
    // The container and the two size fields are blanked in both copies, so a single comparison
    // covers the rest of the file, tables and neighbours included.
    for (Bytes *b : {&masked, &original}) {
        std::fill(b->begin() + at, b->begin() + built.entries[2].dataoffset, 0);
        forge_fixture::PutU32(*b, built.entryTableOffset + 16 + 12, 0);
        forge_fixture::PutU32(*b, built.recordTableOffset + 188, 0);
    }
    EXPECT_TRUE(masked == original);

    // The loaded archive is still the one loaded.
    EXPECT_EQ(irvane::CurrentArchive.archivepath, archive);
    // The rebuild changes sizes in its output, not in the loaded index, so entry 1 can still be
    // extracted from the old archive.
    EXPECT_EQ(irvane::CurrentArchive.entries[1].datasize, built.entries[1].datasize);
    EXPECT_EQ(VorlenExtract(1, 0), 1);
    EXPECT_EQ(ReadFile(work.Path() / "e1.bin"), payloads[1]);

    // Comes last because it replaces the loaded archive. Decoding the neighbours as well shows
    // that their offsets still lead to their data.
    auto files = ExtractAll(Output());
    EXPECT_EQ(files, (std::vector<Bytes>{payloads[0], datafile, payloads[2], payloads[3]}));
}

TEST_F(ArchiveRebuild, NewContainerCarriesTheEntrysFieldsAndTheRecordIndex) {
    Load(FourEntries());
    Bytes datafile = DatafileRecord(0x6E3C9C6F, 100, "head", {});
    Bytes withExtension = DatafileRecord(kTypeId, 0xAB, "ext", Bytes(40, 1), 2);
    Bytes plain = DatafileRecord(kTypeId, 0xCD, "plain", Bytes(30, 2));
    Bytes cut = DatafileRecord(kTypeId, 0xEF, "cut", Bytes(100, 3));
    cut.resize(60); // runs past the end of the file: the walk ends before it
    for (const Bytes *r : {&withExtension, &plain, &cut})
        datafile.insert(datafile.end(), r->begin(), r->end());

    // Two positions are tried because some words of the container depend on where the entry
    // stands.
    for (int32_t index : {0, 2}) {
        VorlenBeginRun(nullptr, nullptr);
        EXPECT_EQ(VorlenReplace(NewFile(datafile).c_str(), index), 1);
        const Bytes out = ReadFile(Output());
        const uint32_t at = built.entries[size_t(index)].dataoffset;
        const std::string name = "e" + std::to_string(index) + ".bin";
        // The mark takes eight bytes and the name follows directly, closed by a zero at offset 14.
        EXPECT_EQ(std::string(out.begin() + at, out.begin() + at + 8 + 6), "FILEDATA" + name);
        EXPECT_EQ(out[at + 14], 0);
        EXPECT_EQ(GetU32(out, at + 391), 0x3006u);
        // The eight-byte value is stored with its low half first: 0x05060708 at 399, 0x01020304 at
        // 403.
        EXPECT_EQ(GetU32(out, at + 399), 0x05060708u);
        EXPECT_EQ(GetU32(out, at + 403), 0x01020304u);
        // The words at 415, 419 and 423 are 1, 2, 2 for entry 0 and 0, 4, 4 for entry 2.
        const uint32_t first = index == 0 ? 1 : 0, second = index == 0 ? 2 : 4;
        EXPECT_EQ(GetU32(out, at + 415), first);
        EXPECT_EQ(GetU32(out, at + 419), second);
        EXPECT_EQ(GetU32(out, at + 423), second);
        EXPECT_EQ(GetU32(out, at + 431), 1200000000u);

        // The index container: stored blocks, compression id 2, the walk's list.
        const uint64_t ix = at + 440;
        EXPECT_EQ(GetU32(out, ix), 0x57FBAA33u);
        EXPECT_EQ(GetU32(out, ix + 4), 0x1004FA99u);
        EXPECT_EQ(GetU16(out, ix + 8), 1);
        EXPECT_EQ(out[ix + 10], 2);
        EXPECT_EQ(GetU16(out, ix + 11), 32768);
        EXPECT_EQ(GetU16(out, ix + 15), 1);
        // Unpacked and packed length are equal, 26 bytes, which is how a reader knows that the
        // block is stored and can ignore the id.
        EXPECT_EQ(GetU16(out, ix + 17), 2 + 3 * 8);
        EXPECT_EQ(GetU16(out, ix + 19), 2 + 3 * 8);
        // The list starts after the 17-byte head, one size pair and the four bytes in front of the
        // block.
        const uint64_t list = ix + 17 + 4 + 4;
        // Three and not four: the record that runs past the end of the datafile is not listed.
        EXPECT_EQ(GetU16(out, list), 3);
        // Pairs of a record's id and its full length, headers included. The head has no payload
        // and still counts 25 bytes, four of them for its name.
        const uint32_t expected[][2] = {
            {100, 12 + 4 + 1 + 8},
            {0xAB, uint32_t(withExtension.size())},
            {0xCD, uint32_t(plain.size())},
        };
        for (size_t r = 0; r < 3; ++r) {
            EXPECT_EQ(GetU32(out, list + 2 + 8 * r), expected[r][0]) << r;
            EXPECT_EQ(GetU32(out, list + 6 + 8 * r), expected[r][1]) << r;
        }
    }
}

TEST_F(ArchiveRebuild, ReplaceEndingExactlyAtTheNextEntry) {
    Load(FourEntries());
    const uint32_t space = built.entries[2].dataoffset - built.entries[1].dataoffset;
    ASSERT_EQ(space, 8192u);
    const Bytes datafile = forge_fixture::NoiseBytes(7600, 3);
    // Adds up to a payload of 7652 and, with the header, 8092, which pads to exactly the 8192
    // bytes available. The new container then ends where entry 2 begins and nothing has to move.
    ASSERT_EQ(PaddedLength(4 + 2 + 17 + 4 + 4 + datafile.size() + 17 + 4), space);
    EXPECT_EQ(VorlenReplace(NewFile(datafile).c_str(), 1), 1);
    // An exact fit already gets the cautious line that a larger file gets. The reassuring one
    // appears when space is left over, as in the test with the smaller file.
    EXPECT_EQ(g_log[7], "Make sure to test the file first.");
    const Bytes out = ReadFile(Output());
    EXPECT_EQ(out.size(), built.bytes.size());
    EXPECT_EQ(Offsets(out, 4), Offsets(built.bytes, 4));
    EXPECT_EQ(ExtractAll(Output()), (std::vector<Bytes>{payloads[0], datafile, payloads[2], payloads[3]}));
}

TEST_F(ArchiveRebuild, ReplaceWithALargerFileMovesEveryLaterEntry) {
    Load(FourEntries());
    // The payloads alone make 65536 bytes, two full blocks; the headers of the records push the
    // file into a third.
    const Bytes datafile = Datafile({32768, 32768 - 100, 100}, 9); // 65,5xx bytes: three blocks
    EXPECT_EQ(VorlenReplace(NewFile(datafile).c_str(), 1), 1);
    EXPECT_EQ(g_log[7], "Make sure to test the file first.");
    const Bytes out = ReadFile(Output());
    const auto before = Offsets(built.bytes, 4), after = Offsets(out, 4);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
    // Later entries move together by whole pages, and the file grows by the same amount. Differing
    // shifts would mean that an entry had been padded anew.
    const uint32_t delta = after[2] - before[2];
    EXPECT_GT(delta, 0u);
    EXPECT_EQ(delta % 2048, 0u);
    EXPECT_EQ(after[3] - before[3], delta);
    EXPECT_EQ(out.size(), built.bytes.size() + delta);

    // The data container: three stored blocks of 32768, 32768 and the rest.
    const uint64_t index = before[1] + 440;
    // Steps over the index container: its head, one size pair, the four bytes in front of the
    // block, the count and four records of eight bytes.
    const uint64_t data = index + 17 + 4 + 4 + 2 + 4 * 8;
    EXPECT_EQ(GetU16(out, data + 15), 3);
    const uint16_t sizes[] = {32768, 32768, uint16_t(datafile.size() - 65536)};
    for (size_t b = 0; b < 3; ++b) {
        EXPECT_EQ(GetU16(out, data + 17 + 4 * b), sizes[b]);
        EXPECT_EQ(GetU16(out, data + 19 + 4 * b), sizes[b]);
    }
    // With three size pairs the blocks start at 17 + 3 * 4 = 29. The four bytes in front of a
    // block are written as zeros, and the next block follows 4 + 32768 bytes later.
    EXPECT_EQ(GetU32(out, data + 29), 0u);
    EXPECT_EQ(GetU32(out, data + 29 + 4 + 32768), 0u);
    EXPECT_EQ(ExtractAll(Output()), (std::vector<Bytes>{payloads[0], datafile, payloads[2], payloads[3]}));
}

TEST_F(ArchiveRebuild, ReplaceTheLastEntryWithAnEmptyFile) {
    Load(FourEntries());
    EXPECT_EQ(VorlenReplace(NewFile({}).c_str(), 3), 1);
    // An empty datafile has no records, so the index is the four bytes in front of the block and a
    // count of 0.
    EXPECT_EQ(g_log[2], "6 bytes for compressed index.");
    EXPECT_EQ(g_log[4], "4 bytes for compressed data.");
    // After the last entry there is no neighbour to run into, so the line about testing the file
    // is left out.
    EXPECT_EQ(g_log[7], "Done.");
    const Bytes out = ReadFile(Output());
    const uint32_t at = built.entries[3].dataoffset;
    // The header's 440 bytes and a payload of 52 fit in one page, and the output ends with it,
    // whatever the old entry took.
    EXPECT_EQ(out.size(), at + 2048u);
    const uint64_t data = at + 440 + 17 + 4 + 4 + 2;
    // Empty input is stored as one block of length 0, not as no block at all.
    EXPECT_EQ(GetU16(out, data + 15), 1);
    EXPECT_EQ(GetU32(out, data + 17), 0u); // one block of length 0
    EXPECT_EQ(GetU32(out, at + 395), uint32_t(27 + 17 + 4 + 4));
    EXPECT_EQ(ExtractAll(Output()), (std::vector<Bytes>{payloads[0], payloads[1], payloads[2], Bytes{}}));
}

TEST_F(ArchiveRebuild, OutputNameOfAnArchiveWithoutExtension) {
    ArchivePlan plan;
    plan.entries = {Entry("only.bin", Datafile({10}))};
    Forge forge = BuildForge(plan);
    // Written by hand and not through Load, which adds the extension. The output gets one even
    // though the source has none.
    WriteFile(source / "example", forge.bytes);
    ItemCallback cb = &testing_support::IgnoreLine;
    ASSERT_EQ(VorlenLoad((source / "example").c_str(), &cb, 0), 1);
    EXPECT_EQ(VorlenReplace(NewFile(Datafile({20})).c_str(), 0), 1);
    EXPECT_TRUE(std::filesystem::exists(source / "exampleNEW.forge"));
}

TEST_F(ArchiveRebuild, RefusalsWriteNothing) {
    Load(FourEntries());
    g_log.clear();
    // Index 4 is the first past the four entries.
    EXPECT_EQ(VorlenReplace(NewFile(Datafile({10})).c_str(), 4), 0);
    EXPECT_EQ(VorlenRemove(-1), 0);
    ASSERT_EQ(g_log.size(), 2u);
    EXPECT_TRUE(g_log[0].starts_with("! ") && g_log[1].starts_with("! "));
    EXPECT_EQ(VorlenReplace((source / "missing").c_str(), 0), 0);
    EXPECT_NE(std::string(VorlenLastError()), "");

    // The archive changed on disk since it was loaded: its count is no longer the loaded one.
    Bytes changed = built.bytes;
    // The file count is at byte 1046. Before it writes, a rebuild compares the count on disk with
    // the loaded one, because offsets from an outdated index would point at the wrong data.
    forge_fixture::PutU32(changed, 1046, 3);
    WriteFile(archive, changed);
    sourceEdited = true;
    g_log.clear();
    EXPECT_EQ(VorlenRemove(1), 0);
    EXPECT_TRUE(g_log.back().starts_with("! "));
    // Stands at the end to cover the four refusals together.
    EXPECT_FALSE(std::filesystem::exists(Output()));
}

TEST(StoreBlocks, FailedInitialisationIsLoggedPerBlockAndStoresAllTheSame) {
    g_log.clear();
    testing_support::StartPlugin();
    const Bytes source = forge_fixture::NoiseBytes(40000, 1);
    irvane::SpanReader in(source);
    irvane::MemoryWriter out;
    irvane::decoderinfo info;
    // The -1 takes the place of the result of initialising the compressor; the call further down
    // leaves it out and gets no error lines. A failure costs two lines here, one a block, but no
    // data.
    irvane::StoreBlocks(in, out, info, -1, irvane::HostLines());
    EXPECT_EQ(g_log, (std::vector<std::string>{"! Compression error.", "! Compression error."}));
    EXPECT_EQ(info.blockcount, 2u);
    // 40000 bytes split into 32768 and 7232. Equal packed lengths mark both as stored.
    EXPECT_EQ(info.unpackedsizes, (std::vector<uint16_t>{32768, 40000 - 32768}));
    EXPECT_EQ(info.packedsizes, info.unpackedsizes);
    // Two blocks with four bytes in front of each add 8.
    ASSERT_EQ(out.Bytes().size(), 40000u + 8);
    EXPECT_TRUE(std::equal(source.begin(), source.begin() + 32768, out.Bytes().begin() + 4));

    g_log.clear();
    irvane::SpanReader empty(std::span<const uint8_t>{});
    irvane::StoreBlocks(empty, out, info, irvane::HostLines());
    EXPECT_TRUE(g_log.empty());
    // The structure is filled anew on each call: the two blocks of the first are gone, and empty
    // input leaves one block of length 0.
    EXPECT_EQ(info.blockcount, 1u);
    EXPECT_EQ(info.unpackedsizes, (std::vector<uint16_t>{0}));
}

TEST_F(ArchiveRebuild, RemoveKeepsTheHeadAndRenumbersTheTables) {
    // The first, an inner and the last entry take different paths through the offsets and links,
    // so each position is removed once.
    for (int32_t removed : {0, 1, 2, 3}) {
        // Needed in each round, since ExtractAll at the end leaves the output loaded.
        Load(FourEntries());
        const uint64_t hash = HashFile(archive);
        EXPECT_EQ(VorlenRemove(removed), 1) << removed;
        EXPECT_EQ(g_log, (std::vector<std::string>{"Removing file e" + std::to_string(removed) + ".bin from " + archive,
                                                   "This will probably fuck up your POP game, you have been warned.",
                                                   "Please wait, working...", "Done."}));
        EXPECT_EQ(HashFile(archive), hash);
        EXPECT_EQ(irvane::CurrentArchive.entries.size(), 4u);

        const Bytes out = ReadFile(Output());
        const Bytes &in = built.bytes;
        EXPECT_TRUE(std::equal(in.begin(), in.begin() + 1046, out.begin()));
        // The count in the directory, the one at 1046 + 28 and the one at the start of the
        // descriptor all go down to 3.
        EXPECT_EQ(GetU32(out, 1046), 3u);
        EXPECT_TRUE(std::equal(in.begin() + 1050, in.begin() + 1070, out.begin() + 1050));
        EXPECT_EQ(GetU32(out, 1046 + 24), 5000u);
        EXPECT_EQ(GetU32(out, 1046 + 28), 3u);
        EXPECT_EQ(GetU32(out, 1046 + 32), built.descriptorOffset);
        // The gap before the descriptor is written as zeros, not copied.
        for (uint64_t i = 1082; i < built.descriptorOffset; ++i)
            ASSERT_EQ(out[i], 0) << i;
        const uint64_t d = built.descriptorOffset;
        EXPECT_EQ(GetU32(out, d), 3u);
        EXPECT_EQ(GetU32(out, d + 4), GetU32(in, d + 4));
        EXPECT_EQ(GetU32(out, d + 8), built.entryTableOffset);
        EXPECT_TRUE(std::equal(in.begin() + d + 12, in.begin() + d + 28, out.begin() + d + 12));
        EXPECT_EQ(GetU32(out, d + 28), 4999u);
        EXPECT_EQ(GetU32(out, d + 32), built.recordTableOffset);
        EXPECT_TRUE(std::equal(in.begin() + d + 36, in.begin() + d + 48, out.begin() + d + 36));

        // Entry table: three records, then 16 zero bytes up to the record table.
        const auto before = Offsets(in, 4), after = Offsets(out, 3);
        // Maps a new position to the old one: with entry 1 removed it holds 0, 2, 3.
        std::vector<size_t> kept;
        for (size_t j = 0; j < 4; ++j)
            if (j != size_t(removed)) kept.push_back(j);
        // Later entries move forward by the removed size rounded down to whole pages, not by the
        // space the entry took: a size of 7100 gives 6144 even if the entry filled 8192. Rounding
        // down may leave a gap but cannot push an entry into the one before it.
        const uint32_t moved = built.entries[size_t(removed)].datasize / 2048 * 2048;
        for (size_t p = 0; p < 3; ++p) {
            const size_t j = kept[p];
            EXPECT_EQ(after[p], j < size_t(removed) ? before[j] : before[j] - moved) << removed << " " << p;
            // The other twelve bytes of the table entry move along unchanged; only the offset is
            // new.
            EXPECT_TRUE(std::equal(in.begin() + built.entryTableOffset + 16 * j + 4,
                                   in.begin() + built.entryTableOffset + 16 * j + 16,
                                   out.begin() + built.entryTableOffset + 16 * p + 4));
        }
        // The tables keep their places, so the slot freed at the end has to be blanked, or stale
        // data would stay in it.
        for (uint64_t i = built.entryTableOffset + 48; i < built.recordTableOffset; ++i)
            ASSERT_EQ(out[i], 0);
        // Record table: renumbered links, the rest copied, one zero record at the end.
        for (size_t p = 0; p < 3; ++p) {
            const uint64_t src = built.recordTableOffset + 188 * kept[p], dst = built.recordTableOffset + 188 * p;
            EXPECT_TRUE(std::equal(in.begin() + src, in.begin() + src + 28, out.begin() + dst));
            // The links hold positions and are written again from the new order. 0xFFFFFFFF, which
            // is -1 when read as signed, closes both ends, so after a removal at either end the
            // neighbour becomes the new end.
            EXPECT_EQ(GetU32(out, dst + 28), p == 2 ? 0xFFFFFFFF : uint32_t(p + 1));
            EXPECT_EQ(GetU32(out, dst + 32), p == 0 ? 0xFFFFFFFF : uint32_t(p - 1));
            EXPECT_TRUE(std::equal(in.begin() + src + 36, in.begin() + src + 188, out.begin() + dst + 36));
        }
        const uint64_t zeroRecord = built.recordTableOffset + 188 * 3;
        for (uint64_t i = zeroRecord; i < zeroRecord + 188; ++i)
            ASSERT_EQ(out[i], 0);

        // With nothing to follow, the output stops where the removed entry began.
        if (removed == 3) EXPECT_EQ(out.size(), built.entries[3].dataoffset);
        std::vector<Bytes> expected;
        for (size_t j : kept)
            expected.push_back(payloads[j]);
        EXPECT_EQ(ExtractAll(Output()), expected) << removed;
    }
}

TEST_F(ArchiveRebuild, RemoveRefusesTablesOutOfOrder) {
    // The record table moved into the head, before the directory: a rebuild writes its tables
    // after the descriptor, and would leave the descriptor pointing at the stale copy.
    Load(FourEntries());
    Bytes moved = built.bytes;
    const uint32_t count = 4, at = 200;
    // Four records of 188 bytes take 752, so the copy ends at 952, still ahead of the directory at
    // 1046.
    std::copy_n(built.bytes.begin() + built.recordTableOffset, 188 * count, moved.begin() + at);
    forge_fixture::PutU32(moved, built.descriptorOffset + 32, at);
    WriteFile(archive, moved);
    sourceEdited = true;
    ItemCallback cb = &testing_support::IgnoreLine;
    // Loading accepts this layout because the offsets lead to valid records. The order of the
    // tables matters only to the removal, which checks it itself.
    ASSERT_EQ(VorlenLoad(archive.c_str(), &cb, 0), 1);
    g_log.clear();
    EXPECT_EQ(VorlenRemove(1), 0);
    EXPECT_TRUE(g_log.back().starts_with("! Damaged archive: its file tables are not laid out")) << g_log.back();
    EXPECT_FALSE(std::filesystem::exists(Output()));
}

TEST_F(ArchiveRebuild, RemoveTheOnlyEntry) {
    ArchivePlan plan;
    plan.entries = {Entry("only.bin", Datafile({10}))};
    Load(plan);
    EXPECT_EQ(VorlenRemove(0), 1);
    const Bytes out = ReadFile(Output());
    // No entry data is left, so the file ends where the first entry's data used to start.
    EXPECT_EQ(out.size(), built.entries[0].dataoffset);
    EXPECT_EQ(GetU32(out, 1046), 0u);
    EXPECT_EQ(GetU32(out, 1046 + 28), 0u);
    EXPECT_EQ(GetU32(out, built.descriptorOffset), 0u);
    // One entry of 16 bytes and one record of 188 were in use; both are blanked along with what
    // lies between them.
    for (uint64_t i = built.entryTableOffset; i < built.recordTableOffset + 188; ++i)
        ASSERT_EQ(out[i], 0) << i;
    ItemCallback cb = &testing_support::IgnoreLine;
    // An archive without entries must still load, or the plug-in could not open its own output.
    ASSERT_EQ(VorlenLoad(Output().c_str(), &cb, 0), 1);
    EXPECT_TRUE(irvane::CurrentArchive.entries.empty());
}

TEST_F(ArchiveRebuild, RemoveFixesUpAnEntryItCannotPlaceWhereItPlanned) {
    // Entry 1 claims more bytes than its container has: entry 2's planned offset falls inside
    // entry 0's copy, so entry 2 goes to the output's end and its table record says so.
    ArchivePlan plan = FourEntries();
    // Claims 12288 bytes where the container has 8192, in both size fields alike. Removing it
    // would move entry 2 by 12288, which is 4096 bytes before entry 1's old start.
    plan.entries[1].tableDataSize = 8192 + 4096;
    plan.entries[1].payloadSizeField = 8192 + 4096;
    Load(plan);
    EXPECT_EQ(VorlenRemove(1), 1) << testing::PrintToString(g_log);
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "WTF"), 0);
    const Bytes out = ReadFile(Output());
    const auto after = Offsets(out, 3);
    // Once entry 0 is copied, the output ends exactly where entry 1 used to begin, and entry 2
    // goes there.
    EXPECT_EQ(after[1], built.entries[1].dataoffset);
    EXPECT_EQ(ExtractAll(Output()), (std::vector<Bytes>{payloads[0], payloads[2], payloads[3]}));
}

// The archive, or the new datafile, cut after it was opened: the reader's size was taken at
// the open, its reads return fewer bytes from the cut on. No rebuild may stand under the final
// name, nor its temporary file beside it.
TEST_F(ArchiveRebuild, AFileThatShrinksWhileItIsReadWritesNothing) {
    Load(FourEntries());
    sourceEdited = true;
    const std::string cutLine = "! The archive could not be read to its end; nothing written.";
    // Lists the whole folder, so a temporary file left behind would show as well. This is also why
    // the test writes its new.data to disk only after the last use of this check.
    const auto NothingWritten = [&] {
        EXPECT_EQ(testing_support::FilesIn(source.Path()), std::vector<std::string>{"example.forge"});
    };
    struct RemoveCase {
        size_t removed;
        uint64_t cut;
    };
    const RemoveCase removes[] = {
        {1, built.bytes.size() - 100},                // inside the last entry's data
        {3, built.entries[2].dataoffset + 600},       // inside an entry before the removed one
        {1, uint64_t{built.recordTableOffset} + 100}, // inside the record table
    };
    for (const RemoveCase &c : removes) {
        SCOPED_TRACE(c.cut);
        WriteFile(archive, built.bytes);
        // Opened first and cut afterwards: the other way round the reader would know the shorter
        // size. The function is called directly because VorlenRemove opens the archive itself and
        // leaves no moment for the cut.
        irvane::FileReader in(archive);
        std::filesystem::resize_file(archive, c.cut);
        g_log.clear();
        irvane::OutputFolder files(irvane::SessionRun());
        EXPECT_FALSE(irvane::RemoveEntryFrom(irvane::CurrentArchive, in, c.removed, files, irvane::HostLines()));
        // Searched for rather than compared with the last line, as the position in the log is not
        // part of the rule.
        EXPECT_NE(std::find(g_log.begin(), g_log.end(), cutLine), g_log.end()) << testing::PrintToString(g_log);
        NothingWritten();
    }

    struct ReplaceCase {
        size_t index;
        uint64_t cut;
    };
    const ReplaceCase replaces[] = {
        {3, built.entries[2].dataoffset + 600}, // before the replaced entry: nothing follows it
        {1, built.bytes.size() - 100},          // inside the entries after it
    };
    for (const ReplaceCase &c : replaces) {
        SCOPED_TRACE(c.cut);
        const Bytes datafile = Datafile({50, 60});
        irvane::SpanReader newFile(datafile);
        // The container is built from memory and before the cut, so a failure below can only come
        // from reading the archive.
        std::optional<irvane::NewContainer> container =
            irvane::BuildContainer(irvane::CurrentArchive, newFile, c.index, irvane::HostLines());
        ASSERT_TRUE(container);
        // Brings the file back to full length after the cut of the round before.
        WriteFile(archive, built.bytes);
        irvane::FileReader in(archive);
        std::filesystem::resize_file(archive, c.cut);
        g_log.clear();
        irvane::OutputFolder files(irvane::SessionRun());
        EXPECT_FALSE(
            irvane::WriteReplacedArchive(irvane::CurrentArchive, in, c.index, *container, files, irvane::HostLines()));
        EXPECT_NE(std::find(g_log.begin(), g_log.end(), cutLine), g_log.end()) << testing::PrintToString(g_log);
        NothingWritten();
    }

    // The new datafile cut while it is stored.
    const Bytes datafile = Datafile({40000});
    const std::string newPath = NewFile(datafile);
    irvane::FileReader newFile(newPath);
    std::filesystem::resize_file(newPath, datafile.size() - 5000);
    g_log.clear();
    // The result is an empty optional, so a caller has no half-built container to write.
    EXPECT_FALSE(irvane::BuildContainer(irvane::CurrentArchive, newFile, 1, irvane::HostLines()));
    EXPECT_EQ(g_log.back(), "! The new file could not be read to its end; nothing written.");
}

// The window hands the chosen replacement file to the plug-in as it is: one that is no plain
// file is refused with the reason, and the open never waits for a writer.
TEST_F(ArchiveRebuild, AReplacementThatIsNoPlainFileIsRefusedWithTheReason) {
    Load(FourEntries());
    std::vector<std::pair<std::string, std::string>> cases = {
        {work.Path().string(), "it is a folder, not a plain file"}};
#ifndef _WIN32
    // Nothing ever writes to this pipe, so an open that waited for a writer would hang the test
    // instead of failing it.
    ASSERT_EQ(mkfifo((source / "pipe").c_str(), 0600), 0);
    cases.push_back({source / "pipe", "it is a FIFO, not a plain file"});
#endif
    for (const auto &[file, reason] : cases) {
        EXPECT_EQ(VorlenReplace(file.c_str(), 1), 0);
        // Looks for the reason inside the text, which may say more than that.
        EXPECT_NE(std::string(VorlenLastError()).find(reason), std::string::npos) << VorlenLastError();
    }
    EXPECT_FALSE(std::filesystem::exists(Output()));
}
