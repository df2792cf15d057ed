// Writes the small sample archive the README's run command opens: a few entries of different
// sizes and packings, holding datafiles with a string package, a texture and a mesh.
#include <cstdio>
#include <fstream>
#include <string>

#include "datafile_builder.h"
#include "forge_builder.h"
#include "mesh_builder.h"
#include "texture_builder.h"
#include "game_builder.h"

namespace {

using fixtures::Record;

// The name and the datafile are taken by value and moved into the plan, so a caller that passes a
// variable keeps its own copy. Packing applies to this entry alone, which lets one archive mix
// several kinds.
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

// Exit codes are 2 for a wrong argument count, 1 when the output cannot be written and 0 on
// success.
int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-sample OUTPUT.forge\n");
        return 2;
    }
    constexpr uint32_t kStringPackage = 0x6E3C9C6F, kTextureData = 0xA2B7E917, kTextureSet = 0xD70E6670,
                       kRoot = 0xDA431C16, kMenu = 0x1823A912;

    auto menu = fixtures::DatafileBytes(
        fixtures::HeadRecord(kMenu, "Menu_Main"),
        {Record(kStringPackage, "Menu_Strings", 0x100,
                fixtures::StringPackagePayload(
                    {{1, u"Start game"}, {2, u"Options"}, {3, u"Quit"}, {4, u"Press any key\nto continue"}})),
         Record(kRoot, "Menu_Root", 0x101, forge_fixture::CompressibleBytes(600, 7))});

    fixtures::Bytes setPayload;
    // 0x201 is the id given to Tex_Rock below, which is how the set refers to its texture. Change
    // both together. The other two slots hold 0.
    fixtures::PutU32(setPayload, 0x201); // diffuse, normal, specular ids
    fixtures::PutU32(setPayload, 0);
    fixtures::PutU32(setPayload, 0);
    auto rock = fixtures::DatafileBytes(
        fixtures::HeadRecord(kTextureSet, "Rock_Set"),
        {Record(kTextureSet, "Rock_Set", 0x200, setPayload), Record(kTextureData, "Tex_Rock", 0x201, game_fixture::RockTexture(0))});

    auto crate = fixtures::CrateDatafile();

    forge_fixture::ArchivePlan plan;
    // Each entry but the last holds a datafile. The three times are 43200 seconds, half a day,
    // apart, so they can be told from one another.
    plan.entries.push_back(Entry("Menu_Main.data", menu, forge_fixture::Packing::Lzo1x, 1230768000));
    plan.entries.push_back(Entry("Rock_Texture.data", rock, forge_fixture::Packing::Lzo2a, 1230811200));
    plan.entries.push_back(Entry("Crate_Mesh.data", crate, forge_fixture::Packing::Stored, 1230854400));
    // An entry with no name, time 0 and plain bytes that are not a datafile.
    plan.entries.push_back(Entry("", forge_fixture::CompressibleBytes(3000, 17), forge_fixture::Packing::Lzo1x, 0));

    auto forge = forge_fixture::BuildForge(plan);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(forge.bytes.data()), static_cast<std::streamsize>(forge.bytes.size()));
    // One check covers a failed open too: the stream is then already in a failed state and the
    // write does nothing.
    if (!out) {
        std::fprintf(stderr, "make-sample: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: %zu bytes, %zu entries\n", argv[1], forge.bytes.size(), plan.entries.size());
    return 0;
}
