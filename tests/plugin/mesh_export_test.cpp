// Exporting meshes: the OBJ and MTL text, the texture chain, faces that the index data cannot
// hold, names from the datafile, failures to create a file and the locale.
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <dirent.h>
#include <locale>

#include "mesh_scene.h"
#include "texture_builder.h"

using fixtures::MeshPlan;
using mesh_scene::MaterialItem;
using mesh_scene::MeshItem;
using mesh_scene::MeshTest;
using mesh_scene::ReferenceItem;
using mesh_scene::SetItem;
using mesh_scene::TextureItem;
using mesh_scene::TriangleMesh;
using testing_support::FilesIn;

namespace {

using Lines = std::vector<std::string>;

// Checks what exporting a mesh item writes and logs. The records form a chain of identifiers: a
// mesh names materials, a material a texture set, the set its references, and these the textures.
// Load makes such records the current datafile, Export runs one item by its index, and Out and log
// give the text and messages to compare. The export writes geometry to the OBJ and materials to
// the MTL, and converts the textures it found to TGA files after the groups. Tests that export
// repeatedly share one working folder, so they have to mind what earlier passes left there.
const Lines kMaterialHead = {"Ka 1.000000 1.000000 1.000000", "Kd 1.000000 1.000000 1.000000",
                             "Ks 0.000000 0.000000 0.000000", "Ns 0.000000"};

// newmtl, the fixed colour lines, then `maps` and the empty line.
Lines Material(const std::string &name, const Lines &maps) {
    Lines lines{"newmtl " + name};
    lines.insert(lines.end(), kMaterialHead.begin(), kMaterialHead.end());
    lines.insert(lines.end(), maps.begin(), maps.end());
    lines.push_back("");
    return lines;
}

Lines Mtl(std::initializer_list<Lines> materials) {
    Lines lines{"# material library exported by Irvane", ""};
    for (const auto &m : materials)
        lines.insert(lines.end(), m.begin(), m.end());
    return lines;
}

// The mesh, its material and everything the material leads to: diffuse and specular textures
// through reference items, a normal identifier that names no item.
std::vector<fixtures::DataRecord> StoneScene(const MeshPlan &mesh, uint32_t normal = 0x41) {
    // Material 0x20 names set 0x30, which names references 0x40, normal and 0x42; 0x40 and 0x42
    // lead to textures 0x50 and 0x52. Reference 0x43 to Stone_N stays unused until a test passes
    // 0x43 as the normal. The mesh comes first, so it is item 0.
    return {MeshItem("Box", 0x10, mesh),
            MaterialItem("Mat_Stone", 0x20, 0x30),
            SetItem("Stone_Set", 0x30, 0x40, normal, 0x42),
            ReferenceItem("Stone_D_Ref", 0x40, 0x50),
            ReferenceItem("Stone_S_Ref", 0x42, 0x52),
            ReferenceItem("Stone_N_Ref", 0x43, 0x51),
            TextureItem("Stone_D", 0x50),
            TextureItem("Stone_N", 0x51),
            TextureItem("Stone_S", 0x52)};
}

// The count includes ".", ".." and the descriptor of the listing itself. That surplus is the same
// in each call, so two counts can be compared. Gives 0 where the folder cannot be opened.
size_t OpenDescriptors() {
    size_t count = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++count;
        closedir(d);
    }
    return count;
}

} // namespace

TEST_F(MeshTest, SmallModelLineByLine) {
    Load(StoneScene(TriangleMesh()));
    EXPECT_TRUE(Export(0));
    // Numbers have six decimals, and face indices count from one, each serving both the vertex and
    // its texture coordinate. The two spaces that end the face line are part of the expected text.
    EXPECT_EQ(Out("Box.obj"),
              (Lines{"# Wavefront model exported by Irvane", "mtllib Box.mtl", "", "v 0.000000 0.000000 0.000000",
                     "v 1.500000 -0.250000 0.000000", "v 0.007813 123.456800 0.000000", "# 3 vertices", "",
                     "vt 0.000000 0.000000", "vt 1.000000 0.000000", "vt 0.500000 1.000000", "# 3 texture coordinates",
                     "", "g Box_0", "usemtl Mat_Stone", "s 0", "f 1/1 2/2 3/3  ", "# 1 triangles in group", ""}));
    // There is no map_Kn line, since the normal identifier 0x41 names no item; the export still
    // succeeds and logs nothing about it.
    EXPECT_EQ(Out("Box.mtl"), Mtl({Material("Mat_Stone", {"map_Kd Stone_D.tga", "map_Ks Stone_S.tga"})}));
    EXPECT_EQ(log, (Lines{"+ Extracting Box", "1 objects in file.", "Object 0 = 3 vertices, 0 tris", "Writing object 0",
                          "+ Extracting Stone_D.tga", "+ Extracting Stone_S.tga"}));
    // Every line, the last one too, ends with CR LF.
    auto bytes = testing_support::ReadFile(work / "Box.obj");
    // The first pair ends the triangle count, the second is the empty line that closes the group.
    EXPECT_EQ(std::string(bytes.end() - 4, bytes.end()), "\r\n\r\n");
}

TEST_F(MeshTest, TextureChainConvertsDiffuseNormalSpecularInThatOrder) {
    Load(StoneScene(TriangleMesh(), 0x43));
    EXPECT_TRUE(Export(0));
    EXPECT_EQ(
        Out("Box.mtl"),
        Mtl({Material("Mat_Stone", {"map_Kd Stone_D.tga", "map_Ks Stone_S.tga", "map_Kn Stone_N.tga"})}));
    // Conversion order differs from the order of the map lines: the normal texture is second here
    // but last in the MTL.
    EXPECT_EQ(Lines(log.end() - 3, log.end()),
              (Lines{"+ Extracting Stone_D.tga", "+ Extracting Stone_N.tga", "+ Extracting Stone_S.tga"}));
}

TEST_F(MeshTest, SharedAndUnresolvedMaterials) {
    MeshPlan plan = TriangleMesh({0x20, 0x0A1B2C3D});
    // The mesh has two material slots. Slot 0 names an item; slot 1 names none, so its name is
    // made from the identifier's eight hex digits; slot 7 lies past both, so its name is made from
    // the slot number.
    plan.submeshes = {{.refslot = 0}, {.refslot = 1}, {.refslot = 0}, {.refslot = 7}};
    Load(StoneScene(plan));
    EXPECT_TRUE(Export(0));
    const Lines stone = Material("Mat_Stone", {"map_Kd Stone_D.tga", "map_Ks Stone_S.tga"});
    EXPECT_EQ(Out("Box.mtl"), Mtl({stone, Material("unknown_0A1B2C3D", {}), stone, Material("unknown_slot_7", {})}));
    // The second material of the same item names the same files, converted once.
    Lines expected{"Writing object 0",
                   "Writing object 1",
                   "Writing object 2",
                   "Writing object 3",
                   "+ Extracting Stone_D.tga",
                   "+ Extracting Stone_S.tga",
                   "Could not find texture reference.",
                   "Could not find texture reference."};
    // The two closing lines come from the two unresolved materials, which do not fail the export.
    EXPECT_EQ(Lines(log.end() - static_cast<std::ptrdiff_t>(expected.size()), log.end()), expected);
    Lines obj = Out("Box.obj");
    EXPECT_EQ(std::count(obj.begin(), obj.end(), "usemtl Mat_Stone"), 2);
    EXPECT_EQ(std::count(obj.begin(), obj.end(), "usemtl unknown_slot_7"), 1);
    // A sub-mesh without triangles still writes its group.
    EXPECT_EQ(Lines(obj.end() - 5, obj.end()),
              (Lines{"g Box_3", "usemtl unknown_slot_7", "s 3", "# 0 triangles in group", ""}));
}

// A texture that several maps and materials name is converted the first time only; the next
// export converts it again.
TEST_F(MeshTest, EachTextureIsConvertedOncePerExport) {
    // Set_A names reference 0x40 for all three maps, and Set_B differs in its normal, 0x41. Three
    // sub-meshes thus give nine map lines but two textures, so two conversions are expected.
    MeshPlan plan = TriangleMesh({0x20, 0x21});
    plan.submeshes = {{.refslot = 0}, {.refslot = 1}, {.refslot = 0}};
    const std::vector<fixtures::DataRecord> items{MeshItem("Box", 0x10, plan),
                                                  MaterialItem("Mat_A", 0x20, 0x30),
                                                  MaterialItem("Mat_B", 0x21, 0x31),
                                                  SetItem("Set_A", 0x30, 0x40, 0x40, 0x40),
                                                  SetItem("Set_B", 0x31, 0x40, 0x41, 0x40),
                                                  ReferenceItem("Ref", 0x40, 0x50),
                                                  ReferenceItem("Ref_N", 0x41, 0x51),
                                                  TextureItem("Tex", 0x50),
                                                  TextureItem("Tex_N", 0x51)};
    const Lines a = Material("Mat_A", {"map_Kd Tex.tga", "map_Ks Tex.tga", "map_Kn Tex.tga"});
    const Lines b = Material("Mat_B", {"map_Kd Tex.tga", "map_Ks Tex.tga", "map_Kn Tex_N.tga"});
    for (int run = 0; run < 2; ++run) {
        Load(items);
        EXPECT_TRUE(Export(0));
        EXPECT_EQ(Out("Box.mtl"), Mtl({a, b, a}));
        // Object 2 is the last of the three, and textures are converted after the groups are
        // written, so the rest of the log is conversions alone.
        auto writing = std::find(log.begin(), log.end(), "Writing object 2");
        ASSERT_NE(writing, log.end());
        EXPECT_EQ(Lines(writing + 1, log.end()), (Lines{"+ Extracting Tex.tga", "+ Extracting Tex_N.tga"})) << run;
    }
}

// The OBJ and MTL files are written whole, but a texture the MTL names that was not written
// makes the item fail, after a line that names it; the other textures are written.
TEST_F(MeshTest, TextureNotWrittenFailsTheItem) {
    // Builds the specular texture under 0x52, the identifier SpecRef names, so the rest of the
    // scene can stay the same in each case.
    auto texture = [](std::string name, uint32_t width, uint32_t height, fixtures::Bytes pixels) {
        fixtures::TextureSpec spec;
        spec.width = width;
        spec.height = height;
        spec.pixels = std::move(pixels);
        return fixtures::TextureRecord(std::move(name), spec, 0x52);
    };
    const std::string over = "! Spec.tga, which the material Mat names, is not written.";
    struct Case {
        const char *what;
        fixtures::DataRecord specular;
        uint64_t padding; // bytes of another record, which the budget grows with
        Lines log;        // after "+ Extracting Diff.tga"
    };
    // A side of 65535 is the most a TGA header can store, so the last two cases pass the size
    // check and reach the budget. Their file would take 65535 x 65535 x 4 bytes plus an 18-byte
    // header, 17179344918. For a small datafile the budget is 256 MiB, 268435456, less the 82
    // bytes spent: 268435374. With 8 MiB of padding, 64 times the datafile is over 512 MiB, so the
    // datafile's size decides.
    const Case cases[] = {
        {"wider than a TGA file",
         texture("Spec", 70000, 4, fixtures::Bytes(70000 / 2, 0)),
         0,
         {"+ Extracting Spec.tga", "! The texture Spec is 70000x4 pixels, more than a TGA file can hold.", over}},
        {"header cut short",
         mesh_scene::Record(fixtures::kTextureType, "Spec", 0x52, fixtures::Bytes(40, 0)),
         0,
         {"+ Extracting Spec.tga", "! The texture Spec is too short to hold its header.", over}},
        // The diffuse texture's 82 bytes are spent already.
        {"over the export's budget",
         texture("Spec", 65535, 65535, {}),
         0,
         {"! The texture Spec (65535x65535) would take a TGA file of 17179344918 bytes, and this export may write "
          "only 268435374 more (its TGA files are held to 64 times the datafile's size, or 256 MiB when that is "
          "more).",
          over}},
        {"over a budget of 64 times a datafile of over 8 MiB",
         texture("Spec", 65535, 65535, {}),
         8 << 20,
         {"! The texture Spec (65535x65535) would take a TGA file of 17179344918 bytes, and this export may write "
          "only {64 times the datafile less 82} more (its TGA files are held to 64 times the datafile's size, or "
          "256 MiB when that is more).",
          over}},
    };
    for (const auto &c : cases) {
        std::vector<fixtures::DataRecord> items{MeshItem("Box", 0x10, TriangleMesh()),
                                                MaterialItem("Mat", 0x20, 0x30),
                                                SetItem("Set", 0x30, 0x40, 0, 0x42),
                                                ReferenceItem("DiffRef", 0x40, 0x50),
                                                ReferenceItem("SpecRef", 0x42, 0x52),
                                                TextureItem("Diff", 0x50),
                                                c.specular};
        // Nothing refers to the padding record; it lifts the datafile past 4 MiB, where 64 times
        // its size exceeds 256 MiB.
        if (c.padding > 0) items.push_back(mesh_scene::Record(0xDA431C16, "Pad", 0x99, fixtures::Bytes(c.padding, 0)));
        Load(items);
        EXPECT_FALSE(Export(0)) << c.what;
        EXPECT_EQ(Out("Box.mtl"), Mtl({Material("Mat", {"map_Kd Diff.tga", "map_Ks Spec.tga"})})) << c.what;
        // A refused texture leaves no file behind, not even an unfinished one.
        EXPECT_EQ(FilesIn(work), (Lines{"Box.mtl", "Box.obj", "Diff.tga"})) << c.what;
        auto diffuse = std::find(log.begin(), log.end(), "+ Extracting Diff.tga");
        ASSERT_NE(diffuse, log.end()) << c.what;
        Lines expected = c.log;
        // The table cannot know the datafile's size, so this marker is filled in here, after Load
        // has written the file. The budget line comes first in its case; cases without the marker
        // stay as they are.
        const std::string left = "{64 times the datafile less 82}";
        if (auto at = expected[0].find(left); at != std::string::npos)
            expected[0].replace(at, left.size(), std::to_string(64 * std::filesystem::file_size(path) - 82));
        EXPECT_EQ(Lines(diffuse + 1, log.end()), expected) << c.what;
        // Removed so that the next case cannot pass on this one's Diff.tga without writing its
        // own.
        std::filesystem::remove(work / "Diff.tga");
    }
}

TEST_F(MeshTest, BrokenChainsLeaveOutTheirMapLines) {
    struct Case {
        const char *what;
        std::vector<fixtures::DataRecord> items;
        Lines maps;
        Lines log; // after "Writing object 0"
    };
    // The short records end before a four-byte identifier is complete: the material has 5 bytes
    // where offsets 4 to 7 are needed, the set 8 where 8 to 11 are, the reference 89 where 86 to
    // 89 are, one byte too few. Beside the short reference the specular chain is whole, so its map
    // line and conversion must still appear.
    const Case cases[] = {
        {"no texture set", {MeshItem("Box", 0x10, TriangleMesh()), MaterialItem("Mat", 0x20, 0x99)}, {}, {}},
        {"short material",
         {MeshItem("Box", 0x10, TriangleMesh()), mesh_scene::Record(0x85C817C3, "Mat", 0x20, {1, 2, 3, 4, 5})},
         {},
         {"- The material Mat ends before the identifier at payload offset 4."}},
        {"short set",
         {MeshItem("Box", 0x10, TriangleMesh()), MaterialItem("Mat", 0x20, 0x30),
          mesh_scene::Record(mesh_scene::kSet, "Set", 0x30, mesh_scene::Values({0x40, 0x41}))},
         {},
         {"- The texture set Set ends before the identifier at payload offset 8."}},
        {"short reference",
         {MeshItem("Box", 0x10, TriangleMesh()), MaterialItem("Mat", 0x20, 0x30), SetItem("Set", 0x30, 0x40, 0, 0x42),
          mesh_scene::Record(0x0984415E, "Ref", 0x40, fixtures::Bytes(89, 0)), ReferenceItem("SpecRef", 0x42, 0x52),
          TextureItem("Spec", 0x52)},
         {"map_Ks Spec.tga"},
         {"- The texture reference Ref ends before the identifier at payload offset 86.", "+ Extracting Spec.tga"}},
        {"set naming a texture directly", // its bytes at 86 name no item: no texture found
         {MeshItem("Box", 0x10, TriangleMesh()), MaterialItem("Mat", 0x20, 0x30), SetItem("Set", 0x30, 0x50, 0, 0),
          TextureItem("Tex", 0x50)},
         {},
         {}},
        {"reference naming no texture",
         {MeshItem("Box", 0x10, TriangleMesh()), MaterialItem("Mat", 0x20, 0x30), SetItem("Set", 0x30, 0x40, 0, 0),
          ReferenceItem("Ref", 0x40, 0x77)},
         {},
         {}},
    };
    for (const auto &c : cases) {
        Load(c.items);
        // A broken chain does not fail the item: its map line is left out, so the MTL names no
        // file that is missing.
        EXPECT_TRUE(Export(0)) << c.what;
        EXPECT_EQ(Out("Box.mtl"), Mtl({Material("Mat", c.maps)})) << c.what;
        auto writing = std::find(log.begin(), log.end(), "Writing object 0");
        ASSERT_NE(writing, log.end());
        EXPECT_EQ(Lines(writing + 1, log.end()), c.log) << c.what;
    }
}

TEST_F(MeshTest, FacesBeyondTheIndexValuesEndTheGroup) {
    // indexlength 30: 15 index values before the table and 15 more read from what follows it.
    MeshPlan past = TriangleMesh();
    // Resizing keeps the first three values, the triangle itself, so the second sub-mesh, starting
    // at 0, still gives its face. The first starts at 31, past 30, and loses both triangles.
    past.indices.resize(15, 1);
    past.submeshes = {{.firstindex = 31, .trianglecount = 2}, {.firstindex = 0, .trianglecount = 1}};
    Load({MeshItem("Box", 0x10, past)});
    EXPECT_TRUE(Export(0));
    Lines obj = Out("Box.obj");
    // The closing count of a group is the declared one, 2 here, even though no face was written.
    // The material is unknown because the datafile holds the mesh alone.
    EXPECT_EQ(Lines(obj.end() - 11, obj.end()),
              (Lines{"g Box_0", "usemtl unknown_00000020", "s 0", "# 2 triangles in group", "", "g Box_1",
                     "usemtl unknown_00000020", "s 1", "f 1/1 2/2 3/3  ", "# 1 triangles in group", ""}));
    // Four lines come before these: the item, the number of objects and one line for each of the
    // two objects.
    EXPECT_EQ(Lines(log.begin() + 4, log.begin() + 7),
              (Lines{"Writing object 0", "!! 31 > 30",
                     "- 2 triangles of object 0 lie past the index array and are left out."}));

    // A count of four billion ends at the end of the values read; values beyond the vertices are
    // left out.
    MeshPlan huge = TriangleMesh();
    // Three index values and three more read behind them make two triangles, so 4294967295 - 2 =
    // 4294967293 lie past the end. The second of the two names vertices the mesh does not have,
    // which leaves one face.
    huge.submeshes[0].trianglecount = 0xFFFFFFFF;
    Load({MeshItem("Box", 0x10, huge)});
    EXPECT_TRUE(Export(0));
    obj = Out("Box.obj");
    EXPECT_EQ(std::count_if(obj.begin(), obj.end(), [](const std::string &l) { return l.starts_with("f "); }), 1);
    EXPECT_EQ(obj[obj.size() - 2], "# 4294967295 triangles in group");
    // Stops one line short of the end, because the unresolved material logs its own line last.
    EXPECT_EQ(Lines(log.end() - 3, log.end() - 1),
              (Lines{"- 4294967293 triangles of object 0 lie past the index array and are left out.",
                     "- 1 triangles of object 0 name vertices past the 3 of the mesh and are left out."}));
}

TEST_F(MeshTest, IndexValuesCountFromOne) {
    MeshPlan plan = TriangleMesh();
    plan.vertexstride = 28;
    plan.vertexData = fixtures::Vertices28(std::vector<fixtures::Vertex28>(65536, {1, 2, 3, 1, 0, 0}));
    // 65535 is the largest 16-bit value and becomes 65536 when counted from one; a sum kept in 16
    // bits would wrap to 0.
    plan.indices = {65535, 0, 1};
    Load({MeshItem("Big", 0x10, plan)});
    EXPECT_TRUE(Export(0));
    Lines obj = Out("Big.obj");
    EXPECT_EQ(obj[obj.size() - 3], "f 65536/65536 1/1 2/2  ");
    EXPECT_EQ(obj[2 + 65536 + 1], "# 65536 vertices");
}

TEST_F(MeshTest, NamesStayInTheWorkingFolderAndOnTheirLines) {
    // Written unchanged, this name would end its line and begin a mtllib line of its own.
    const std::string evil = "x\r\nmtllib ..\\up";
    Load({MeshItem("../../Box", 0x10, TriangleMesh({0x20, 0x21})), MaterialItem(evil, 0x20, 0x30),
          MeshItem("Bad\nName", 0x11, TriangleMesh())});
    EXPECT_TRUE(Export(0));
    EXPECT_TRUE(Export(2));
    // The file name drops the folder part of ../../Box, and the line break in the other name
    // becomes an underscore. The g line keeps the slashes, since there the name is just text.
    EXPECT_EQ(FilesIn(work), (Lines{"Bad_Name.mtl", "Bad_Name.obj", "Box.mtl", "Box.obj"}));
    EXPECT_EQ(FilesIn(dir.Path()), (Lines{"Model.data"}));
    Lines obj = Out("Box.obj");
    EXPECT_EQ(obj[1], "mtllib Box.mtl");
    EXPECT_NE(std::find(obj.begin(), obj.end(), "g ../../Box_0"), obj.end());
    EXPECT_NE(std::find(obj.begin(), obj.end(), "usemtl x__mtllib ..\\up"), obj.end());
    // CR and LF each become an underscore. newmtl and usemtl must change a name alike, or the
    // model would no longer find its material.
    EXPECT_EQ(Out("Box.mtl")[2], "newmtl x__mtllib ..\\up");
    EXPECT_EQ(Out("Bad_Name.obj")[1], "mtllib Bad_Name.mtl");
}

TEST_F(MeshTest, FileThatCannotBeCreatedEndsTheExport) {
    for (const char *blocked : {"Box.obj", "Box.mtl"}) {
        std::filesystem::create_directory(work / blocked);
        Load(StoneScene(TriangleMesh()));
        // Counted after Load, so that a descriptor the load may keep open is not blamed on the
        // export.
        size_t before = OpenDescriptors();
        EXPECT_EQ(VorlenDataExtract(0, 0), 0) << blocked;
        // A folder in the way fails the item, not the host's whole command.
        EXPECT_STREQ(VorlenLastError(), "") << blocked;
        EXPECT_EQ(OpenDescriptors(), before) << blocked;
        // Cleared so that in the next pass Box.mtl alone is in the way.
        std::filesystem::remove_all(work / blocked);
    }
}

// Numbers never take the locale's decimal comma.
TEST_F(MeshTest, DecimalCommaLocaleChangesNothing) {
    // Systems name such locales differently. setlocale returns null for a name it does not know
    // and leaves the locale as it was, so the loop can try them in turn.
    const char *names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "German_Germany.1252"};
    const char *found = nullptr;
    for (const char *name : names)
        if (std::setlocale(LC_ALL, name)) {
            found = name;
            break;
        }
    ASSERT_NE(found, nullptr) << "no locale with a decimal comma here (scripts/install-deps.sh makes de_DE.UTF-8)";
#ifndef _WIN32
    // The C++ library of the Windows build knows no locale by name but the C one.
    std::locale::global(std::locale(found));
#endif
    char probe[16];
    // Records whether the comma really took effect; without that the test would prove nothing.
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    Load(StoneScene(TriangleMesh()));
    // Kept in a variable and checked further down, because an ASSERT that failed before the
    // locales are put back would leave the comma in force for later tests in the same process.
    bool exported = Export(0);
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
    ASSERT_STREQ(probe, "1,5") << found;
    EXPECT_TRUE(exported);
    Lines obj = Out("Box.obj");
    EXPECT_EQ(obj[4], "v 1.500000 -0.250000 0.000000");
    EXPECT_EQ(obj[5], "v 0.007813 123.456800 0.000000");
    EXPECT_EQ(obj[10], "vt 0.500000 1.000000");
}

// Every prefix of a datafile that ends in a whole scene exports or refuses cleanly.
TEST_F(MeshTest, EveryTruncationExportsOrRefuses) {
    MeshPlan plan = TriangleMesh({0x20, 0x21});
    plan.submeshes.push_back({.vertexcount = 3, .firstindex = 0, .trianglecount = 1, .refslot = 1});
    auto items = StoneScene(plan);
    // The cut then falls in the mesh record, while the items it leads to come before it.
    std::rotate(items.begin(), items.begin() + 1, items.end()); // the mesh last
    fixtures::Bytes full = fixtures::DatafileBytes(fixtures::HeadRecord(), items);
    // Starts 8 bytes below the length without the mesh record, so the first cuts come before that
    // record, and grows by one byte up to the uncut file.
    for (size_t length = full.size() - fixtures::RecordBytes(items.back()).size() - 8; length <= full.size();
         ++length) {
        testing_support::WriteFile(path,
                                   fixtures::Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length)));
        ItemCallback callback = &testing_support::IgnoreLine;
        VorlenDataLoad(path.c_str(), &callback, 0);
        // Taken from the loaded datafile, since a cut file may list fewer items; with none the
        // loop does nothing. Export's result is not checked, because success and refusal are both
        // allowed.
        auto count = static_cast<int32_t>(irvane::CurrentDatafile.items.size());
        for (int32_t i = 0; i < count; ++i)
            Export(i);
        // Stops at the shortest prefix that fails instead of reporting each longer one as well.
        if (HasFailure()) {
            ADD_FAILURE() << "prefix of " << length << " bytes";
            break;
        }
    }
}

// Counts of 0 read nothing: a model without vertices or sub-meshes still gives both files.
TEST_F(MeshTest, EmptyModelWritesTheFrameOfBothFiles) {
    MeshPlan plan; // the reference block right behind the empty table still shows its marker
    Load({MeshItem("Empty", 0x10, plan)});
    EXPECT_TRUE(Export(0));
    EXPECT_EQ(Out("Empty.obj"), (Lines{"# Wavefront model exported by Irvane", "mtllib Empty.mtl", "", "# 0 vertices",
                                       "", "# 0 texture coordinates", ""}));
    EXPECT_EQ(Out("Empty.mtl"), Mtl({}));
    // Without sub-meshes no material is looked up, so no missing texture is reported either.
    EXPECT_EQ(log, (Lines{"+ Extracting Empty", "0 objects in file."}));
}
