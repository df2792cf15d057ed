// Writes a starting corpus for each fuzz target into <folder>/<target>/.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "datafile_builder.h"
#include "forge_builder.h"
#include "mesh_builder.h"
#include "test_files.h"
#include "texture/png_encode.h"
#include "texture_builder.h"

namespace {

using fixtures::Bytes;
using fixtures::DataRecord;

// Records made here share the id 0x100, so a datafile built from several of them holds repeated
// ids. Marker, extension count and the other fields keep the defaults of DataRecord until a caller
// changes them.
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

// An input of the two-part targets: a selector byte, the first part's length, both parts.
Bytes TwoParts(uint8_t selector, const Bytes &first, const Bytes &second) {
    Bytes out{selector};
    // Only the first part's length is stored. The second part runs to the end of the input, so
    // bytes added there lengthen it without moving the split.
    fixtures::PutU32(out, static_cast<uint32_t>(first.size()));
    fixtures::Append(out, first);
    fixtures::Append(out, second);
    return out;
}

// The same bytes as seeds of several targets.
void Seed(const std::filesystem::path &root, std::initializer_list<const char *> targets, const std::string &name,
          const Bytes &bytes) {
    for (const char *target : targets) {
        std::filesystem::create_directories(root / target);
        testing_support::WriteFile(root / target / name, bytes);
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    const auto datafiles = {"fuzz_datafile_load", "fuzz_datafile_extract", "fuzz_record_walk"};
    const auto archives = {"fuzz_forge_load", "fuzz_forge_extract"};

    // The identifiers are out of order and include the largest 32-bit value; the texts hold a line
    // feed and a "|". The text seeds further down use the same three identifiers.
    const Bytes package = fixtures::StringPackagePayload({{42, u"OK"}, {0xFFFFFFFF, u"two\nlines"}, {7, u"a|b"}});
    // Bytes(8, 1) with parentheses is eight bytes of value 1; braces would give the two bytes 8
    // and 1. The other counted payloads here depend on the same difference.
    DataRecord extended = Item(0x0984415E, "Ext", Bytes(8, 1));
    extended.marker = 1;
    extended.extensionCount = 2;
    DataRecord markerless = fixtures::HeadRecord();
    markerless.omitMarker = true;
    markerless.id = 0x0A0B0C0D;

    const Bytes single = fixtures::RecordBytes(Item(0x6E3C9C6F, "abc", Bytes{1, 2, 3, 4}));
    const Bytes strings = fixtures::DatafileBytes(fixtures::HeadRecord(), {Item(0x6E3C9C6F, "Words", package)});
    // Seven records of seven different type ids behind a head without a marker, so that one input
    // offers them all. The last name, "../Root", holds a step to the parent folder, which makes
    // names that look like paths part of the corpus.
    const Bytes mixed = fixtures::DatafileBytes(
        markerless, {Item(0xD70E6670, "Set", Values({1, 2, 3})), Item(0xAD38BC6A, "Info", Values({1, 2})),
                     Item(0x18D5B3F8, "Env", Bytes(4, 0)), Item(0xA2B7E917, "Tex", Bytes(80, 0)),
                     Item(0x415D9568, "Mesh", Bytes(40, 0)), extended, Item(0xDA431C16, "../Root", Bytes(3, 9))});
    Seed(root, datafiles, "single.data", single);
    Seed(root, datafiles, "strings.data", strings);
    Seed(root, datafiles, "mixed.data", mixed);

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
    // The plan is changed between the builds, so their order matters: the slack must not be there
    // yet for three, and cutting the plan to one entry would drop the entry that has the slack in
    // roomy.
    const Bytes three = forge_fixture::BuildForge(plan).bytes;
    plan.entries[1].slackPages = 1; // room for a larger container before the next entry
    const Bytes roomy = forge_fixture::BuildForge(plan).bytes;
    plan.entries.resize(1);
    const Bytes one = forge_fixture::BuildForge(plan).bytes;
    Seed(root, archives, "three.forge", three);
    Seed(root, archives, "one.forge", one);

    // Replace: a small datafile fits the old space (zero fill before the next entry), a large one
    // moves the later entries; entry 0, a middle entry and the last.
    const Bytes small = single;
    const Bytes large =
        fixtures::DatafileBytes(fixtures::HeadRecord(), {Item(0x6E3C9C6F, "Big", Bytes(3000, 7)), extended});
    Seed(root, {"fuzz_forge_replace"}, "middle_small", TwoParts(1, three, small));
    Seed(root, {"fuzz_forge_replace"}, "middle_large", TwoParts(1, three, large));
    Seed(root, {"fuzz_forge_replace"}, "first_large", TwoParts(0, three, large));
    Seed(root, {"fuzz_forge_replace"}, "last_small", TwoParts(2, three, small));
    Seed(root, {"fuzz_forge_replace"}, "roomy_middle", TwoParts(1, roomy, strings));
    // Several entries at once: all three, the first and the last, one; stored and compressed.
    Bytes files = small;
    fixtures::Append(files, large);
    fixtures::Append(files, strings);
    // The selector is a set of bits here, one for each entry: 7 is entries 0, 1 and 2, and 5
    // (binary 101) is 0 and 2. 0x85 is 5 with the top bit added, which asks for compression.
    Seed(root, {"fuzz_rebuild_many"}, "all_three", TwoParts(7, three, files));
    Seed(root, {"fuzz_rebuild_many"}, "ends", TwoParts(5, three, files));
    Seed(root, {"fuzz_rebuild_many"}, "ends_compressed", TwoParts(0x85, roomy, files));
    Seed(root, {"fuzz_rebuild_many"}, "one", TwoParts(1, one, large));
    // Remove: the middle entry (later entries move forward, zero fill before them), the first,
    // the last, the only one.
    for (uint8_t index : {uint8_t{0}, uint8_t{1}, uint8_t{2}}) {
        // Braces make one byte that holds the index; parentheses would make that many zero bytes.
        // The archive follows without a length, as it is the last thing in the input.
        Bytes input{index};
        fixtures::Append(input, three);
        Seed(root, {"fuzz_forge_remove"}, "three_" + std::to_string(index), input);
    }
    Bytes middle{1};
    fixtures::Append(middle, roomy);
    Seed(root, {"fuzz_forge_remove"}, "roomy_middle", middle);
    Bytes only{0};
    fixtures::Append(only, one);
    Seed(root, {"fuzz_forge_remove"}, "one", only);

    // The identifiers 42, -1 and 7 are those of the package in strings, with -1 the signed form of
    // 0xFFFFFFFF. 8 is not in it, and its text holds a CR LF pair.
    const Bytes lines = fixtures::StringPackageText({{42, u"OK"}, {-1, u"two\nlines"}, {7, u"a|b"}, {8, u"c\r\nd"}});
    const Bytes unfinished = fixtures::StringPackageText({{1, u"x"}, {2, u""}});
    Bytes tail = fixtures::StringPackageText({{3, u"y"}});
    fixtures::Append(tail, fixtures::Utf16(u"4|half"));
    Seed(root, {"fuzz_string_rebuild"}, "lines", TwoParts(0, strings, lines));
    Seed(root, {"fuzz_string_rebuild"}, "unfinished", TwoParts(0, single, unfinished));
    Seed(root, {"fuzz_string_rebuild"}, "tail", TwoParts(5, mixed, tail));

    // Mesh payloads, each after the byte that places the mesh first (0) or last (1).
    const auto mesh = root / "fuzz_mesh_export";
    std::filesystem::create_directories(mesh);
    fixtures::MeshPlan triangles;
    triangles.vertexData =
        fixtures::Vertices40({{0, 0, 0, 0, 0}, {1.5f, -0.25f, 0, 1, 0}, {0.0078125f, 2, 3, 0.5f, 1}});
    // Six indices are two triangles. The first submesh covers both, indices 0 to 5; the second
    // starts at index 3 and takes one, so the last triangle belongs to both submeshes.
    triangles.indices = {0, 1, 2, 2, 1, 0};
    triangles.submeshes = {{.vertexcount = 3, .firstindex = 0, .trianglecount = 2, .refslot = 0},
                           {.vertexcount = 3, .firstindex = 3, .trianglecount = 1, .refslot = 1}};
    triangles.refs = {0x20, 0x0A1B2C3D};
    const auto meshPreview = root / "fuzz_mesh_preview";
    std::filesystem::create_directories(meshPreview);
    auto seed = [&](const std::string &name, uint8_t place, const fixtures::MeshPlan &p) {
        Bytes bytes{place};
        fixtures::Append(bytes, fixtures::MeshPayload(p));
        testing_support::WriteFile(mesh / name, bytes);
        testing_support::WriteFile(meshPreview / name, bytes);
    };
    seed("float.bin", 0, triangles);
    seed("float_last.bin", 1, triangles);
    fixtures::MeshPlan fixed = triangles;
    // The copied plan still has the vertices made by Vertices40, so the stride and the data are
    // replaced together. -32768 is the lowest signed 16-bit value.
    fixed.vertexstride = 28;
    fixed.vertexData = fixtures::Vertices28({{1500, -250, 0, -1, 0, 0}, {1, 2, 3, 1, 1, 1}, {-32768, 0, 5, 1, 0, 1}});
    fixed.meshkind = 1;
    fixed.headEntries = 1;
    seed("fixed_kind1.bin", 1, fixed);
    fixtures::MeshPlan searched = triangles;
    searched.identAt = 9;
    // Far more triangles than the six indices can give; three times this count no longer fits in
    // 32 bits.
    searched.submeshes[0].trianglecount = 0xFFFFFFFF;
    seed("searched.bin", 0, searched);

    const auto textures = root / "fuzz_texture_extract";
    const auto replacements = root / "fuzz_texture_replace";
    const auto previews = root / "fuzz_texture_preview";
    std::filesystem::create_directories(textures);
    std::filesystem::create_directories(replacements);
    std::filesystem::create_directories(previews);
    // Sizes that wrap a row loop or multiply to nothing, and a mip count past the size's levels.
    const std::pair<uint32_t, uint32_t> hostile[] = {{0, 0xFFFFFFFF}, {268435456, 0}, {1, 0xFFFFFFFC}, {4, 4}};
    // In 32 bits 0xFFFFFFFF + 3 wraps to 2, and 268435456 is 2 to the 28th, so sixteen times it
    // wraps to 0. 4 by 4 is an ordinary size with three levels (4, 2, 1), where only the mip count
    // is out of bounds.
    for (const auto &[width, height] : hostile) {
        fixtures::TextureSpec spec{.width = width, .height = height, .mipcount = 0xFFFFFFFF, .pixels = Bytes(8, 7)};
        const std::string name = "hostile_" + std::to_string(width) + "x" + std::to_string(height) + ".bin";
        testing_support::WriteFile(textures / name, fixtures::TexturePayload(spec));
        // The preview target takes this byte as the level to show. 255 is beyond the levels of any
        // size, since a 32-bit side reaches 1 after at most 31 halvings.
        Bytes picked{0xFF};
        fixtures::Append(picked, fixtures::TexturePayload(spec));
        testing_support::WriteFile(previews / name, picked);
    }
    const std::pair<uint32_t, uint32_t> codes[] = {{1, 0}, {4, 0}, {5, 4}, {7, 3}, {9, 9}};
    for (const auto &[formatcode, kindcode] : codes) {
        fixtures::TextureSpec spec;
        spec.width = 12;
        spec.height = 6;
        spec.formatcode = formatcode;
        spec.kindcode = kindcode;
        // 12 by 6 pixels are 3 by 2 blocks of 4 by 4, the height rounded up. Six blocks take 48
        // bytes at 8 bytes a block and 96 at 16.
        spec.pixels = Bytes(formatcode == 1 ? 48 : 96, 0x5A);
        const std::string name = std::to_string(formatcode) + "_" + std::to_string(kindcode);
        testing_support::WriteFile(textures / (name + ".bin"), fixtures::TexturePayload(spec));
        // Level 3 is the last of the four that 12 by 6 has: 12x6, 6x3, 3x1, 1x1. The pixels still
        // cover only the top level, so the payload states more levels than it holds.
        Bytes levels{3};
        spec.mipcount = 4;
        fixtures::Append(levels, fixtures::TexturePayload(spec));
        testing_support::WriteFile(previews / (name + ".bin"), levels);
        // The same spec is used again, so the mip count goes back to 1. The stated 4000 pixel
        // bytes exceed the 48 or 96 that are there, and no trailer follows.
        spec.mipcount = 1;
        spec.pixelbytes = 4000;
        spec.withTrailer = false;
        testing_support::WriteFile(textures / (name + "_short.bin"), fixtures::TexturePayload(spec));
    }
    // Two levels of 8-byte blocks: 8x8 is four blocks, 32 bytes, and 4x4 is one, 8 bytes, which
    // makes the 40 bytes given.
    testing_support::WriteFile(
        replacements / "dxt1.dds",
        fixtures::DdsFileBytes({.width = 8, .height = 8, .mipcount = 2, .pixels = Bytes(40, 3)}));
    testing_support::WriteFile(replacements / "dx10.dds",
                               fixtures::DdsFileBytes({.width = 4, .height = 4, .pixels = Bytes(8, 4), .dx10 = true}));
    // Manifests: the reader's seeds have their head, the planning's get it added. "$R" is the
    // planning target's run folder; its tree holds a/x.data (3 bytes), a/x.data.d/t.dds (2), the
    // links l (a folder outside) and a/f.dds (a file outside), and game/a.forge.
    const std::string head = "# vorlen-manifest 1\npath\tsize\txxh64\tkind\tsource\tarchive\tentry_index\t"
                             "entry_name\titem_index\titem_name\ttype\n";
    const std::string rows = "a/x.data\t3\t0123456789abcdef\tentry\t$R/game/a.forge\tDataPC/a.forge\t0\tx.data\t\t\t\n"
                             "a/x.data.d/t.dds\t2\t0000000000000000\tresource\t$R/game/a.forge\tDataPC/a.forge\t0\t"
                             "x.data\t1\tt\ta2b7e917\n";
    auto text = [](const std::string &t) { return Bytes(t.begin(), t.end()); };
    std::string absolute = rows;
    // Drops the placeholder so that $R/game/a.forge becomes the absolute path /game/a.forge. One
    // occurrence goes on each pass, and the loop ends when find gives npos.
    for (size_t at; (at = absolute.find("$R")) != std::string::npos;)
        absolute.erase(at, 2);
    Seed(root, {"fuzz_manifest_read"}, "rows", text(head + absolute + "# failed\tDataPC/a\\tb.forge\t3\n"));
    Seed(root, {"fuzz_manifest_read"}, "escapes",
         text(head + "a\\tb/c d\t1\t0000000000000001\tentry\t/g/a.forge\ta.forge\t0\tn\\n\t\t\t\n"));
    Seed(root, {"fuzz_pack_plan"}, "rows", text(rows));
    Seed(root, {"fuzz_pack_plan"}, "links",
         text(rows + "l/secret.txt\t3\t0000000000000000\tentry\t$R/game/a.forge\tDataPC/b.forge\t0\ts\t\t\t\n"
                     "a/f.dds\t3\t0000000000000000\tresource\t$R/game/link.forge\tDataPC/c.forge\t1\tx.data\t0\tf"
                     "\t00000001\n"));
    Seed(root, {"fuzz_pack_plan"}, "gone",
         text("a/gone.dds\t5\t0000000000000000\tresource\t$R/game/a.forge\tDataPC/a.forge\t0\tx.data\t2\tg\t"
              "00000002\n" +
              rows));
    testing_support::WriteFile(
        replacements / "top.dds",
        fixtures::DdsFileBytes({.width = 8, .height = 8, .mipcount = 4, .pixels = Bytes(64, 5), .linearSize = 32}));

    // Pictures for the replacement from PNG and TGA: a lead byte (bit 0 TGA, bits 1 and 2 the
    // texture's format), then an 8 by 8 picture.
    const auto pictures = root / "fuzz_picture_replace";
    std::filesystem::create_directories(pictures);
    // 64 pixels, red rising by 4 to 252, green falling from 255 to 3, blue fixed. The first four
    // rows are opaque and the last four have alpha 0.
    Bytes rgba;
    for (int i = 0; i < 64; ++i)
        rgba.insert(rgba.end(), {static_cast<uint8_t>(i * 4), static_cast<uint8_t>(255 - i * 4), 90,
                                 static_cast<uint8_t>(i < 32 ? 255 : 0)});
    auto withLead = [](uint8_t lead, const Bytes &file) {
        Bytes out{lead};
        out.insert(out.end(), file.begin(), file.end());
        return out;
    };
    for (uint8_t format = 0; format < 4; ++format)
        testing_support::WriteFile(pictures / ("png_" + std::to_string(format)),
                                   withLead(static_cast<uint8_t>(format << 1), irvane::EncodePng(rgba.data(), 8, 8)));
    Bytes tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 8, 0, 32, 0x28};
    // TGA keeps a pixel's bytes as blue, green, red, alpha, so red and blue change places.
    for (size_t i = 0; i < rgba.size(); i += 4)
        tga.insert(tga.end(), {rgba[i + 2], rgba[i + 1], rgba[i], rgba[i + 3]});
    testing_support::WriteFile(pictures / "tga_raw", withLead(1, tga));
    Bytes rle = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 8, 0, 24, 0};
    // A packet byte with the high bit set repeats one pixel, and one without it is followed by
    // pixels written out. The low bits hold the count less one, so 0x8F and 0x0F both stand for 16
    // pixels.
    for (int k = 0; k < 4; ++k)
        rle.insert(rle.end(), {0x8F, static_cast<uint8_t>(k * 60), 20, 200});
    rle.insert(rle.end(), {0x0F});
    for (int k = 0; k < 16; ++k)
        rle.insert(rle.end(), {static_cast<uint8_t>(k), 1, 2});
    testing_support::WriteFile(pictures / "tga_rle", withLead(3, rle));
    Bytes grey = {0, 1, 1, 0, 0, 0, 1, 24, 0, 0, 0, 0, 8, 0, 8, 0, 8, 0};
    // A table of 256 greys, three equal bytes an entry, then one index for each pixel. The highest
    // index is 63 * 3 = 189, inside the table.
    for (int i = 0; i < 256; ++i)
        grey.insert(grey.end(), 3, static_cast<uint8_t>(i));
    for (int i = 0; i < 64; ++i)
        grey.push_back(static_cast<uint8_t>(i * 3));
    testing_support::WriteFile(pictures / "tga_grey", withLead(7, grey));
    return 0;
}
