// Writes a starting corpus for each fuzz target into <folder>/<target>/.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "datafile_builder.h"
#include "forge_builder.h"
#include "mesh_builder.h"
#include "test_files.h"
#include "texture_builder.h"

namespace {

using fixtures::Bytes;
using fixtures::DataRecord;

DataRecord Item(uint32_t typeId, std::string name, Bytes payload) {
    DataRecord r;
    r.typeId = typeId;
    r.name = std::move(name);
    r.id = 0x100;
    r.payload = std::move(payload);
    return r;
}

Bytes Values(std::initializer_list<uint32_t> values) {
    Bytes out;
    for (uint32_t v : values)
        fixtures::PutU32(out, v);
    return out;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    const auto load = root / "fuzz_datafile_load";
    const auto rebuild = root / "fuzz_string_rebuild";
    std::filesystem::create_directories(load);
    std::filesystem::create_directories(rebuild);

    const Bytes package = fixtures::StringPackagePayload({{42, u"OK"}, {0xFFFFFFFF, u"two\nlines"}, {7, u"a|b"}});
    DataRecord extended = Item(0x0984415E, "Ext", Bytes(8, 1));
    extended.marker = 1;
    extended.extensionCount = 2;
    DataRecord markerless = fixtures::HeadRecord();
    markerless.omitMarker = true;
    markerless.id = 0x0A0B0C0D;

    testing_support::WriteFile(load / "single.data", fixtures::RecordBytes(Item(0x6E3C9C6F, "abc", Bytes{1, 2, 3, 4})));
    testing_support::WriteFile(load / "strings.data",
                               fixtures::DatafileBytes(fixtures::HeadRecord(), {Item(0x6E3C9C6F, "Words", package)}));
    testing_support::WriteFile(
        load / "mixed.data",
        fixtures::DatafileBytes(
            markerless, {Item(0xD70E6670, "Set", Values({1, 2, 3})), Item(0xAD38BC6A, "Info", Values({1, 2})),
                         Item(0x18D5B3F8, "Env", Bytes(4, 0)), Item(0xA2B7E917, "Tex", Bytes(80, 0)),
                         Item(0x415D9568, "Mesh", Bytes(40, 0)), extended, Item(0xDA431C16, "../Root", Bytes(3, 9))}));

    const auto forge = root / "fuzz_forge_load";
    std::filesystem::create_directories(forge);
    forge_fixture::ArchivePlan plan;
    plan.fillCarried = false;
    const forge_fixture::Packing packings[] = {forge_fixture::Packing::Stored, forge_fixture::Packing::Lzo1x,
                                               forge_fixture::Packing::Lzo2a};
    for (int i = 0; i < 3; ++i) {
        forge_fixture::EntryPlan e;
        e.name = i == 2 ? "" : "e" + std::to_string(i) + ".data";
        e.data.content = fixtures::DatafileBytes(fixtures::HeadRecord(), {Item(0x6E3C9C6F, "Words", package)});
        e.data.packing = packings[i];
        e.data.blockLength = 64;
        plan.entries.push_back(e);
    }
    testing_support::WriteFile(forge / "three.forge", forge_fixture::BuildForge(plan).bytes);
    plan.entries.resize(1);
    testing_support::WriteFile(forge / "one.forge", forge_fixture::BuildForge(plan).bytes);

    testing_support::WriteFile(
        rebuild / "lines.txt",
        fixtures::StringPackageText({{42, u"OK"}, {-1, u"two\nlines"}, {7, u"a|b"}, {8, u"c\r\nd"}}));
    testing_support::WriteFile(rebuild / "unfinished.txt", fixtures::StringPackageText({{1, u"x"}, {2, u""}}));
    Bytes tail = fixtures::StringPackageText({{3, u"y"}});
    fixtures::Append(tail, fixtures::Utf16(u"4|half"));
    testing_support::WriteFile(rebuild / "tail.txt", tail);

    // Mesh payloads, each after the byte that places the mesh first (0) or last (1).
    const auto mesh = root / "fuzz_mesh_export";
    std::filesystem::create_directories(mesh);
    fixtures::MeshPlan triangles;
    triangles.vertexData = fixtures::Vertices40({{0, 0, 0, 0, 0}, {1.5f, -0.25f, 0, 1, 0}, {0.0078125f, 2, 3, 0.5f, 1}});
    triangles.indices = {0, 1, 2, 2, 1, 0};
    triangles.submeshes = {{.vertexcount = 3, .firstindex = 0, .trianglecount = 2, .refslot = 0},
                      {.vertexcount = 3, .firstindex = 3, .trianglecount = 1, .refslot = 1}};
    triangles.refs = {0x20, 0x0A1B2C3D};
    auto seed = [&](const std::string &name, uint8_t place, const fixtures::MeshPlan &p) {
        Bytes bytes{place};
        fixtures::Append(bytes, fixtures::MeshPayload(p));
        testing_support::WriteFile(mesh / name, bytes);
    };
    seed("float.bin", 0, triangles);
    seed("float_last.bin", 1, triangles);
    fixtures::MeshPlan fixed = triangles;
    fixed.vertexstride = 28;
    fixed.vertexData = fixtures::Vertices28({{1500, -250, 0, -1, 0, 0}, {1, 2, 3, 1, 1, 1}, {-32768, 0, 5, 1, 0, 1}});
    fixed.meshkind = 1;
    fixed.headEntries = 1;
    seed("fixed_kind1.bin", 1, fixed);
    fixtures::MeshPlan searched = triangles;
    searched.identAt = 9;
    searched.submeshes[0].trianglecount = 0xFFFFFFFF;
    seed("searched.bin", 0, searched);

    const auto textures = root / "fuzz_texture_extract";
    const auto replacements = root / "fuzz_texture_replace";
    std::filesystem::create_directories(textures);
    std::filesystem::create_directories(replacements);
    const std::pair<uint32_t, uint32_t> codes[] = {{1, 0}, {4, 0}, {5, 4}, {7, 3}, {9, 9}};
    for (const auto &[formatcode, kindcode] : codes) {
        fixtures::TextureSpec spec;
        spec.width = 12;
        spec.height = 6;
        spec.formatcode = formatcode;
        spec.kindcode = kindcode;
        spec.pixels = Bytes(formatcode == 1 ? 48 : 96, 0x5A);
        const std::string name = std::to_string(formatcode) + "_" + std::to_string(kindcode);
        testing_support::WriteFile(textures / (name + ".bin"), fixtures::TexturePayload(spec));
        spec.pixelbytes = 4000;
        spec.withTrailer = false;
        testing_support::WriteFile(textures / (name + "_short.bin"), fixtures::TexturePayload(spec));
    }
    testing_support::WriteFile(
        replacements / "dxt1.dds",
        fixtures::DdsFileBytes({.width = 8, .height = 8, .mipcount = 2, .pixels = Bytes(40, 3)}));
    testing_support::WriteFile(replacements / "dx10.dds",
                               fixtures::DdsFileBytes({.width = 4, .height = 4, .pixels = Bytes(8, 4), .dx10 = true}));
    testing_support::WriteFile(
        replacements / "top.dds",
        fixtures::DdsFileBytes({.width = 8, .height = 8, .mipcount = 4, .pixels = Bytes(64, 5), .linearSize = 32}));
    return 0;
}
