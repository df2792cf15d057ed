// Writes the small sample archive the README's run command opens: a few entries of different
// sizes and packings, holding datafiles with a string package, a texture and a mesh. Given names,
// it writes instead an archive of one entry per name, each a datafile with a record of each name,
// for the tests of names that file systems hold differently.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "datafile_builder.h"
#include "forge_builder.h"
#include "mesh_builder.h"
#include "texture_builder.h"
#include "game_builder.h"

namespace {

using fixtures::Record;

// Both strings and bytes come in by value and are moved into the plan, so a caller that passes a
// named variable keeps its own copy and can use it again for the next entry.
forge_fixture::EntryPlan Entry(std::string name, fixtures::Bytes datafile, forge_fixture::Packing packing,
                               uint32_t unixtime) {
    forge_fixture::EntryPlan e;
    e.name = std::move(name);
    e.data.content = std::move(datafile);
    e.data.packing = packing;
    e.unixtime = unixtime;
    return e;
}

} // namespace

// Returns the process exit status, which main hands straight on: 0 when written, 1 on failure. A
// file that cannot be opened leaves the stream failed and turns the write into a no-op, so the one
// check after the write catches both cases.
static int Write(const char *path, const forge_fixture::ArchivePlan &plan) {
    auto forge = forge_fixture::BuildForge(plan);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(forge.bytes.data()), static_cast<std::streamsize>(forge.bytes.size()));
    if (!out) {
        std::fprintf(stderr, "make-sample: cannot write %s\n", path);
        return 1;
    }
    std::printf("%s: %zu bytes, %zu entries\n", path, forge.bytes.size(), plan.entries.size());
    return 0;
}

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make-sample OUTPUT.forge [NAME...]\n");
        return 2;
    }
    constexpr uint32_t kStringPackage = 0x6E3C9C6F, kTextureData = 0xA2B7E917, kTextureSet = 0xD70E6670,
                       kRoot = 0xDA431C16, kMenu = 0x1823A912;
    // With only the output path argc is 2 and the fixed sample further down is built; the first
    // name makes it 3 and selects this branch.
    if (argc > 2) {
        std::vector<fixtures::DataRecord> records;
        // Names start at argv[2], so the first record gets id 0x302 and the next 0x303. The ids
        // stay distinct for any number of names, while the cast to a byte makes the content
        // argument wrap: i = 258 passes 2 again.
        for (int i = 2; i < argc; ++i)
            records.push_back(Record(kRoot, argv[i], static_cast<uint32_t>(0x300 + i),
                                     forge_fixture::CompressibleBytes(200, static_cast<uint8_t>(i))));
        // Built once, since every entry holds the same datafile: three names give three entries of
        // three records each.
        const auto datafile = fixtures::DatafileBytes(fixtures::HeadRecord(kRoot, "Names"), records);
        forge_fixture::ArchivePlan plan;
        for (int i = 2; i < argc; ++i)
            plan.entries.push_back(Entry(argv[i], datafile, forge_fixture::Packing::Lzo1x, 1230768000));
        return Write(argv[1], plan);
    }

    auto menu = fixtures::DatafileBytes(
        fixtures::HeadRecord(kMenu, "Menu_Main"),
        {Record(kStringPackage, "Menu_Strings", 0x100,
                fixtures::StringPackagePayload(
                    {{1, u"Start game"}, {2, u"Options"}, {3, u"Quit"}, {4, u"Press any key\nto continue"}})),
         Record(kRoot, "Menu_Root", 0x101, forge_fixture::CompressibleBytes(600, 7))});

    fixtures::Bytes setPayload;
    // This must equal the id given to the Tex_Rock record below, as that is how the set points at
    // its texture; change both together.
    fixtures::PutU32(setPayload, 0x201); // diffuse, normal, specular ids
    fixtures::PutU32(setPayload, 0);
    fixtures::PutU32(setPayload, 0);
    auto rock = fixtures::DatafileBytes(fixtures::HeadRecord(kTextureSet, "Rock_Set"),
                                        {Record(kTextureSet, "Rock_Set", 0x200, setPayload),
                                         Record(kTextureData, "Tex_Rock", 0x201, game_fixture::RockTexture(0))});

    auto crate = fixtures::CrateDatafile();

    forge_fixture::ArchivePlan plan;
    // The first three entries differ in packing, and their times lie 43,200 seconds, or 12 hours,
    // apart.
    plan.entries.push_back(Entry("Menu_Main.data", menu, forge_fixture::Packing::Lzo1x, 1230768000));
    plan.entries.push_back(Entry("Rock_Texture.data", rock, forge_fixture::Packing::Lzo2a, 1230811200));
    plan.entries.push_back(Entry("Crate_Mesh.data", crate, forge_fixture::Packing::Stored, 1230854400));
    // The odd one out: no name, time 0, and plain bytes that never went through DatafileBytes.
    plan.entries.push_back(Entry("", forge_fixture::CompressibleBytes(3000, 17), forge_fixture::Packing::Lzo1x, 0));

    return Write(argv[1], plan);
}
