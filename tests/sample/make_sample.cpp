// Writes the small sample archive the README's run command opens: a few entries of different
// sizes and packings, holding datafiles with a string package, a texture and a mesh.
#include <cstdio>
#include <fstream>
#include <string>

#include "datafile_builder.h"
#include "forge_builder.h"
#include "mesh_builder.h"
#include "texture_builder.h"

namespace {

using fixtures::Record;

forge_fixture::EntryPlan Entry(std::string name, fixtures::Bytes datafile, forge_fixture::Packing packing,
                               uint32_t unixtime) {
    forge_fixture::EntryPlan e;
    e.name = std::move(name);
    e.data.content = std::move(datafile);
    e.data.packing = packing;
    e.unixtime = unixtime;
    return e;
}

// A 64 by 64 DXT1 texture with its full mip chain: blocks shading from red to blue across and
// dark to light down, each with a diagonal of its second colour.
fixtures::Bytes RockTexture() {
    fixtures::TextureSpec spec;
    spec.width = spec.height = 64;
    spec.formatcode = 1;
    spec.mipcount = 7;
    for (uint32_t side = 64; side >= 1; side /= 2) {
        const uint32_t blocks = (side + 3) / 4;
        for (uint32_t by = 0; by < blocks; ++by)
            for (uint32_t bx = 0; bx < blocks; ++bx) {
                const uint32_t red = 31 - bx * 31 / 16, blue = bx * 31 / 16, green = by * 63 / 16;
                fixtures::PutU16(spec.pixels, static_cast<uint16_t>(red << 11 | green << 5 | blue));
                fixtures::PutU16(spec.pixels, 0x0000);
                fixtures::PutU32(spec.pixels, 0x40100401); // index 1 on the diagonal
            }
    }
    return fixtures::TexturePayload(spec);
}

} // namespace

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
    fixtures::PutU32(setPayload, 0x201); // diffuse, normal, specular ids
    fixtures::PutU32(setPayload, 0);
    fixtures::PutU32(setPayload, 0);
    auto rock = fixtures::DatafileBytes(
        fixtures::HeadRecord(kTextureSet, "Rock_Set"),
        {Record(kTextureSet, "Rock_Set", 0x200, setPayload), Record(kTextureData, "Tex_Rock", 0x201, RockTexture())});

    auto crate = fixtures::CrateDatafile();

    forge_fixture::ArchivePlan plan;
    plan.entries.push_back(Entry("Menu_Main.data", menu, forge_fixture::Packing::Lzo1x, 1230768000));
    plan.entries.push_back(Entry("Rock_Texture.data", rock, forge_fixture::Packing::Lzo2a, 1230811200));
    plan.entries.push_back(Entry("Crate_Mesh.data", crate, forge_fixture::Packing::Stored, 1230854400));
    plan.entries.push_back(Entry("", forge_fixture::CompressibleBytes(3000, 17), forge_fixture::Packing::Lzo1x, 0));

    auto forge = forge_fixture::BuildForge(plan);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(forge.bytes.data()), static_cast<std::streamsize>(forge.bytes.size()));
    if (!out) {
        std::fprintf(stderr, "make-sample: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: %zu bytes, %zu entries\n", argv[1], forge.bytes.size(), plan.entries.size());
    return 0;
}
