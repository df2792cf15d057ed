// Exporting meshes: the OBJ and MTL text, the texture chain, faces that the index data cannot
// hold, names from the datafile, failures to create a file and the locale.
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <dirent.h>
#include <locale>

#include "mesh_scene.h"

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
    EXPECT_EQ(Out("Box.obj"),
              (Lines{"# Wavefront model exported by Irvane", "mtllib Box.mtl", "", "v 0.000000 0.000000 0.000000",
                     "v 1.500000 -0.250000 0.000000", "v 0.007813 123.456800 0.000000", "# 3 vertices", "",
                     "vt 0.000000 0.000000", "vt 1.000000 0.000000", "vt 0.500000 1.000000", "# 3 texture coordinates",
                     "", "g Box_0", "usemtl Mat_Stone", "s 0", "f 1/1 2/2 3/3  ", "# 1 triangles in group", ""}));
    EXPECT_EQ(Out("Box.mtl"), Mtl({Material("Mat_Stone", {"map_Kd .\\Stone_D.tga", "map_Ks .\\Stone_S.tga"})}));
    EXPECT_EQ(log, (Lines{"+ Extracting Box", "1 objects in file.", "Object 0 = 3 vertices, 0 tris", "Writing object 0",
                          "+ Extracting Stone_D.tga", "+ Extracting Stone_S.tga"}));
    // Every line, the last one too, ends with CR LF.
    auto bytes = testing_support::ReadFile(work / "Box.obj");
    EXPECT_EQ(std::string(bytes.end() - 4, bytes.end()), "\r\n\r\n");
}

TEST_F(MeshTest, TextureChainConvertsDiffuseNormalSpecularInThatOrder) {
    Load(StoneScene(TriangleMesh(), 0x43));
    EXPECT_TRUE(Export(0));
    EXPECT_EQ(
        Out("Box.mtl"),
        Mtl({Material("Mat_Stone", {"map_Kd .\\Stone_D.tga", "map_Ks .\\Stone_S.tga", "map_Kn .\\Stone_N.tga"})}));
    EXPECT_EQ(Lines(log.end() - 3, log.end()),
              (Lines{"+ Extracting Stone_D.tga", "+ Extracting Stone_N.tga", "+ Extracting Stone_S.tga"}));
}

TEST_F(MeshTest, SharedAndUnresolvedMaterials) {
    MeshPlan plan = TriangleMesh({0x20, 0x0A1B2C3D});
    plan.submeshes = {{.refslot = 0}, {.refslot = 1}, {.refslot = 0}, {.refslot = 7}};
    Load(StoneScene(plan));
    EXPECT_TRUE(Export(0));
    const Lines stone = Material("Mat_Stone", {"map_Kd .\\Stone_D.tga", "map_Ks .\\Stone_S.tga"});
    EXPECT_EQ(Out("Box.mtl"), Mtl({stone, Material("unknown_0A1B2C3D", {}), stone, Material("unknown_slot_7", {})}));
    Lines expected{"Writing object 0",
                   "Writing object 1",
                   "Writing object 2",
                   "Writing object 3",
                   "+ Extracting Stone_D.tga",
                   "+ Extracting Stone_S.tga",
                   "Could not find texture reference.",
                   "+ Extracting Stone_D.tga",
                   "+ Extracting Stone_S.tga",
                   "Could not find texture reference."};
    EXPECT_EQ(Lines(log.end() - static_cast<std::ptrdiff_t>(expected.size()), log.end()), expected);
    Lines obj = Out("Box.obj");
    EXPECT_EQ(std::count(obj.begin(), obj.end(), "usemtl Mat_Stone"), 2);
    EXPECT_EQ(std::count(obj.begin(), obj.end(), "usemtl unknown_slot_7"), 1);
    // A sub-mesh without triangles still writes its group.
    EXPECT_EQ(Lines(obj.end() - 5, obj.end()),
              (Lines{"g Box_3", "usemtl unknown_slot_7", "s 3", "# 0 triangles in group", ""}));
}

TEST_F(MeshTest, BrokenChainsLeaveOutTheirMapLines) {
    struct Case {
        const char *what;
        std::vector<fixtures::DataRecord> items;
        Lines maps;
        Lines log; // after "Writing object 0"
    };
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
         {"map_Ks .\\Spec.tga"},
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
    past.indices.resize(15, 1);
    past.submeshes = {{.firstindex = 31, .trianglecount = 2}, {.firstindex = 0, .trianglecount = 1}};
    Load({MeshItem("Box", 0x10, past)});
    EXPECT_TRUE(Export(0));
    Lines obj = Out("Box.obj");
    EXPECT_EQ(Lines(obj.end() - 11, obj.end()),
              (Lines{"g Box_0", "usemtl unknown_00000020", "s 0", "# 2 triangles in group", "", "g Box_1",
                     "usemtl unknown_00000020", "s 1", "f 1/1 2/2 3/3  ", "# 1 triangles in group", ""}));
    EXPECT_EQ(Lines(log.begin() + 4, log.begin() + 7),
              (Lines{"Writing object 0", "!! 31 > 30",
                     "- 2 triangles of object 0 lie past the index array and are left out."}));

    // A count of four billion ends at the end of the values read; values beyond the vertices are
    // left out.
    MeshPlan huge = TriangleMesh();
    huge.submeshes[0].trianglecount = 0xFFFFFFFF;
    Load({MeshItem("Box", 0x10, huge)});
    EXPECT_TRUE(Export(0));
    obj = Out("Box.obj");
    EXPECT_EQ(std::count_if(obj.begin(), obj.end(), [](const std::string &l) { return l.starts_with("f "); }), 1);
    EXPECT_EQ(obj[obj.size() - 2], "# 4294967295 triangles in group");
    EXPECT_EQ(Lines(log.end() - 3, log.end() - 1),
              (Lines{"- 4294967293 triangles of object 0 lie past the index array and are left out.",
                     "- 1 triangles of object 0 name vertices past the 3 of the mesh and are left out."}));
}

TEST_F(MeshTest, IndexValuesCountFromOne) {
    MeshPlan plan = TriangleMesh();
    plan.vertexstride = 28;
    plan.vertexData = fixtures::Vertices28(std::vector<fixtures::Vertex28>(65536, {1, 2, 3, 1, 0, 0}));
    plan.indices = {65535, 0, 1};
    Load({MeshItem("Big", 0x10, plan)});
    EXPECT_TRUE(Export(0));
    Lines obj = Out("Big.obj");
    EXPECT_EQ(obj[obj.size() - 3], "f 65536/65536 1/1 2/2  ");
    EXPECT_EQ(obj[2 + 65536 + 1], "# 65536 vertices");
}

TEST_F(MeshTest, NamesStayInTheWorkingFolderAndOnTheirLines) {
    const std::string evil = "x\r\nmtllib ..\\up";
    Load({MeshItem("../../Box", 0x10, TriangleMesh({0x20, 0x21})), MaterialItem(evil, 0x20, 0x30),
          MeshItem("Bad\nName", 0x11, TriangleMesh())});
    EXPECT_TRUE(Export(0));
    EXPECT_TRUE(Export(2));
    EXPECT_EQ(FilesIn(work), (Lines{"Bad_Name.mtl", "Bad_Name.obj", "Box.mtl", "Box.obj"}));
    EXPECT_EQ(FilesIn(dir.Path()), (Lines{"Model.data"}));
    Lines obj = Out("Box.obj");
    EXPECT_EQ(obj[1], "mtllib Box.mtl");
    EXPECT_NE(std::find(obj.begin(), obj.end(), "g ../../Box_0"), obj.end());
    EXPECT_NE(std::find(obj.begin(), obj.end(), "usemtl x__mtllib ..\\up"), obj.end());
    EXPECT_EQ(Out("Box.mtl")[2], "newmtl x__mtllib ..\\up");
    EXPECT_EQ(Out("Bad_Name.obj")[1], "mtllib Bad_Name.mtl");
}

TEST_F(MeshTest, FileThatCannotBeCreatedEndsTheExport) {
    for (const char *blocked : {"Box.obj", "Box.mtl"}) {
        std::filesystem::create_directory(work / blocked);
        Load(StoneScene(TriangleMesh()));
        size_t before = OpenDescriptors();
        EXPECT_EQ(VorlenDataExtract(0, 0), 0) << blocked;
        // A folder in the way fails the item, not the host's whole command.
        EXPECT_STREQ(VorlenLastError(), "") << blocked;
        EXPECT_EQ(irvane::DatafileStream, nullptr);
        EXPECT_EQ(OpenDescriptors(), before) << blocked;
        std::filesystem::remove_all(work / blocked);
    }
}

// Numbers never take the locale's decimal comma.
TEST_F(MeshTest, DecimalCommaLocaleChangesNothing) {
    const char *names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"};
    const char *found = nullptr;
    for (const char *name : names)
        if (std::setlocale(LC_ALL, name)) {
            found = name;
            break;
        }
    if (!found) GTEST_SKIP() << "no locale with a decimal comma here (scripts/install-deps.sh makes de_DE.UTF-8)";
    std::locale::global(std::locale(found));
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    Load(StoneScene(TriangleMesh()));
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
    std::rotate(items.begin(), items.begin() + 1, items.end()); // the mesh last
    fixtures::Bytes full = fixtures::DatafileBytes(fixtures::HeadRecord(), items);
    for (size_t length = full.size() - fixtures::RecordBytes(items.back()).size() - 8; length <= full.size();
         ++length) {
        testing_support::WriteFile(path,
                                   fixtures::Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length)));
        ItemCallback callback = &testing_support::IgnoreLine;
        VorlenDataLoad(path.c_str(), &callback, 0);
        auto count = static_cast<int32_t>(irvane::CurrentDatafile.items.size());
        for (int32_t i = 0; i < count; ++i)
            Export(i);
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
    EXPECT_EQ(log, (Lines{"+ Extracting Empty", "0 objects in file."}));
}
