// Writes the archives the real-window test opens besides the sample: one.forge with a single
// entry, big.forge whose second entry takes the plug-in long enough to extract that its busy
// bar can be seen, many.forge with 3,000 small entries, each extracted in a moment, and
// preview.forge, a few MiB, whose datafiles decode to 160 MiB and 1 GiB of zero bytes.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "datafile_builder.h"
#include "forge_builder.h"

namespace {

bool Write(const std::string &path, const forge_fixture::ArchivePlan &plan) {
    forge_fixture::Forge forge = forge_fixture::BuildForge(plan);
    std::FILE *f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(forge.bytes.data(), 1, forge.bytes.size(), f) == forge.bytes.size();
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) std::fprintf(stderr, "make-real-fixtures: cannot write %s\n", path.c_str());
    return ok;
}

forge_fixture::EntryPlan Entry(const std::string &name, forge_fixture::Bytes content) {
    forge_fixture::EntryPlan e;
    e.name = name;
    e.data.content = std::move(content);
    e.data.packing = forge_fixture::Packing::Lzo1x;
    return e;
}

// A datafile of one record whose payload is `zeroBlocks` blocks of 32 KiB of zero bytes, each
// compressed once: the archive stays small.
forge_fixture::EntryPlan ZerosEntry(const std::string &name, uint32_t zeroBlocks) {
    fixtures::DataRecord zeros = fixtures::Record(0x1F5D0A42, "Zeros", 0x701, {});
    zeros.sizeOverride = static_cast<uint32_t>(8 + uint64_t{zeroBlocks} * 32768);
    forge_fixture::EntryPlan e = Entry(name, fixtures::DatafileBytes(fixtures::HeadRecord(), {zeros}));
    e.data.zeroBlocks = zeroBlocks;
    return e;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-real-fixtures FOLDER BIG_ENTRY_MIB\n");
        return 2;
    }
    std::string folder = argv[1];
    size_t bigBytes = static_cast<size_t>(std::strtoul(argv[2], nullptr, 10)) << 20;
    forge_fixture::ArchivePlan one;
    one.entries.push_back(Entry("Lone.data", forge_fixture::CompressibleBytes(5000, 1)));
    forge_fixture::ArchivePlan big;
    big.entries.push_back(Entry("Small.data", forge_fixture::CompressibleBytes(2000, 2)));
    big.entries.push_back(Entry("Huge.data", forge_fixture::CompressibleBytes(bigBytes, 3)));
    forge_fixture::ArchivePlan many;
    for (uint32_t i = 0; i < 3000; ++i)
        many.entries.push_back(Entry("many" + std::to_string(i) + ".bin", forge_fixture::CompressibleBytes(1000, i)));
    forge_fixture::ArchivePlan preview;
    preview.entries.push_back(ZerosEntry("Large.data", 5120));    // 160 MiB
    preview.entries.push_back(ZerosEntry("Endless.data", 32768)); // 1 GiB
    return Write(folder + "/one.forge", one) && Write(folder + "/big.forge", big) &&
                   Write(folder + "/many.forge", many) && Write(folder + "/preview.forge", preview)
               ? 0
               : 1;
}
