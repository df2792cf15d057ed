// Reading mesh payloads: the ident and its search, vertex formats, sub-meshes and their
// materials, and the payloads that are refused.
#include <algorithm>

#include "mesh_scene.h"

using fixtures::MeshPlan;
using fixtures::Vertices28;
using fixtures::Vertices40;
using mesh_scene::MeshItem;
using mesh_scene::MeshTest;
using mesh_scene::TriangleMesh;
using testing_support::FilesIn;

namespace {

using Lines = std::vector<std::string>;

// The log up to and with the "objects in file." line.
Lines HeadOfLog(const Lines &log) {
    // The line is pushed before the test, so the count line itself is kept. A log without such a
    // line comes back whole, so a failed read shows all its messages in the comparison.
    Lines head;
    for (const auto &line : log) {
        head.push_back(line);
        if (line.ends_with(" objects in file.")) break;
    }
    return head;
}

} // namespace

// Each case moves the ident or changes the fields ahead of it, then compares the log as far as the
// object count. The search line must appear just where the ident is not at the place the head
// implies, and the mesh must be read in full either way.
TEST_F(MeshTest, IdentIsFoundWhereTheHeadPutsItOrBySearch) {
    const std::string search = "Error reading mesh data (ident). Searching...";
    struct Case {
        const char *what;
        uint32_t meshkind;
        uint16_t meshflags;
        uint32_t headEntries;
        std::optional<uint32_t> identAt;
        Lines log;
    };
    // The offsets follow from 76 bytes for each head entry: two entries put the ident at 20 + 2 *
    // 76 = 172, and one entry late is 172 + 76 = 248. The log prints flags in decimal, so 0x8001
    // appears as 32769.
    const Case cases[] = {
        {"kind 0, at 20", 0, 0, 0, std::nullopt, {"+ Extracting Box", "1 objects in file."}},
        {"kind 1, two entries, at 172", 1, 0, 2, std::nullopt, {"+ Extracting Box", "1 objects in file."}},
        {"kind 2, no entries, at 20", 2, 0, 0, std::nullopt, {"+ Extracting Box", "1 objects in file."}},
        {"kind 0, one byte after the first search position",
         0,
         0,
         0,
         9u,
         {"+ Extracting Box", search, "1 objects in file."}},
        {"kind 0, at the first search position", 0, 0, 0, 8u, {"+ Extracting Box", search, "1 objects in file."}},
        {"kind 1, two entries, ident one entry late",
         1,
         0,
         2,
         248u,
         {"+ Extracting Box", search, "1 objects in file."}},
        {"unhandled flags, ident at 6",
         1,
         7,
         0,
         std::nullopt,
         {"+ Extracting Box", "DEBUG! p12=7 Don't know how to handle this data yet, skipping.", "1 objects in file."}},
        {"unhandled flags, ident later",
         2,
         0x8001,
         0,
         40u,
         {"+ Extracting Box", "DEBUG! p12=32769 Don't know how to handle this data yet, skipping.", search,
          "1 objects in file."}},
    };
    for (const auto &c : cases) {
        MeshPlan plan = TriangleMesh();
        plan.meshkind = c.meshkind;
        plan.meshflags = c.meshflags;
        plan.headEntries = c.headEntries;
        plan.identAt = c.identAt;
        Load({MeshItem("Box", 0x10, plan)});
        // Read also expects ReadMesh to succeed. Load emptied the log, so it holds only this
        // case's lines once Read returns.
        irvane::MeshModel model = Read(0);
        EXPECT_EQ(HeadOfLog(log), c.log) << c.what;
        EXPECT_EQ(model.mesh.vertices.size(), 3u) << c.what;
        EXPECT_EQ(model.submeshes.size(), 1u) << c.what;
    }
}

// Box is 60 zero bytes without an ident, while the item after it is a whole mesh. A search that
// ran on past the end of Box's record could find the neighbour's ident and export the wrong mesh.
TEST_F(MeshTest, IdentOnlyInTheNextItemIsNotFound) {
    MeshPlan next = TriangleMesh();
    Load({mesh_scene::Record(mesh_scene::kMesh, "Box", 0x10, fixtures::Bytes(60, 0)), MeshItem("Next", 0x11, next)});
    EXPECT_FALSE(Export(0));
    EXPECT_EQ(log,
              (Lines{"+ Extracting Box", "Error reading mesh data (ident). Searching...", "Unrecoverable error."}));
    // The datafile itself is written beside the work folder, not in it, so a single file here
    // would have come from the export.
    EXPECT_TRUE(FilesIn(work).empty());
}

// Each plan is the valid triangle with one thing spoiled. The log tail shows how far the reader
// got: the kind stops it before the object count, while a bad stride is reported only after the
// sub-mesh table has been walked.
TEST_F(MeshTest, RefusedMeshesWriteNoFile) {
    struct Case {
        const char *what;
        MeshPlan plan;
        Lines tail; // the log after "+ Extracting Box"
    };
    MeshPlan kind3 = TriangleMesh();
    kind3.meshkind = 3;
    MeshPlan stride32 = TriangleMesh();
    stride32.vertexstride = 32;
    MeshPlan stride0 = TriangleMesh();
    stride0.vertexstride = 0;
    MeshPlan misplaced = TriangleMesh();
    misplaced.submeshes[0].marker = 5;
    MeshPlan badEntry = TriangleMesh();
    // The second entry copies a good one and then loses its marker, so object 0 is still logged
    // before the error names entry 1.
    badEntry.submeshes.push_back(badEntry.submeshes[0]);
    badEntry.submeshes[1].marker = 0;
    MeshPlan cutTable = TriangleMesh();
    cutTable.objectcount = 0xFFFFFFFF; // the reference block after the first entry is too short for another
    const Case cases[] = {
        {"kind 3", kind3, {"DEBUG! I HAVE NO IDEA!"}},
        {"stride 32",
         stride32,
         {"1 objects in file.", "Object 0 = 3 vertices, 0 tris", "No idea how to handle files with vertextype 32"}},
        {"stride 0",
         stride0,
         {"1 objects in file.", "Object 0 = 3 vertices, 0 tris", "No idea how to handle files with vertextype 0"}},
        {"table not after the index data", misplaced, {"1 objects in file.", "! Mesh data not in expected position!"}},
        {"second entry's marker",
         badEntry,
         {"2 objects in file.", "Object 0 = 3 vertices, 0 tris", "Error reading mesh data for 1"}},
        {"table past the record",
         cutTable,
         {"4294967295 objects in file.", "Object 0 = 3 vertices, 0 tris",
          "! The sub-mesh table of Box runs past the end of its record at entry 1."}},
    };
    for (const auto &c : cases) {
        Load({MeshItem("Box", 0x10, c.plan)});
        EXPECT_FALSE(Export(0)) << c.what;
        Lines expected{"+ Extracting Box"};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(log, expected) << c.what;
        // All cases share one work folder, so checking inside the loop ties a stray file to the
        // first case that left it.
        EXPECT_TRUE(FilesIn(work).empty()) << c.what;
    }
}

TEST_F(MeshTest, FixedPointPositionsTakeTheirSignFromW) {
    MeshPlan plan = TriangleMesh();
    plan.vertexstride = 28;
    // Positions are whole thousandths, and a negative w flips all three: 1500 with w -1 gives
    // -1.5, with w 1 it gives 1.5. A w of 0 flips nothing. In the third vertex y turns from 32767
    // to -32.767, but x stays at -32.768, because 32768 does not fit in 16 signed bits and the
    // negation wraps.
    plan.vertexData = Vertices28({{1500, -250, 0, -1, 0.25f, 0.75f},
                                  {1500, -250, 0, 1, -2.0f, 3.5f},
                                  {-32768, 32767, 7, -32768, 0, 0},
                                  {-32768, 1, -1, 0, 0, 0}});
    Load({MeshItem("Box", 0x10, plan)});
    irvane::MeshModel model = Read(0);
    ASSERT_EQ(model.mesh.vertices.size(), 4u);
    const float expected[4][5] = {{-1.5f, 0.25f, 0, 0.25f, 0.75f},
                                  {1.5f, -0.25f, 0, -2.0f, 3.5f},
                                  {-32.768f, -32.767f, -0.007f, 0, 0},
                                  {-32.768f, 0.001f, -0.001f, 0, 0}};
    for (size_t i = 0; i < 4; ++i) {
        const auto &v = model.mesh.vertices[i];
        // The floats are compared exactly, without a tolerance, so the scaling must give the same
        // float as the literal. Zero and negative zero count as equal here.
        EXPECT_EQ((std::vector<float>{v.x, v.y, v.z, v.u, v.v}), std::vector<float>(expected[i], expected[i] + 5))
            << "vertex " << i;
    }
}

TEST_F(MeshTest, FloatVerticesIgnoreARemainderOfTheStride) {
    MeshPlan plan = TriangleMesh();
    plan.vertexData = Vertices40({{1, 2, 3, 4, 5}, {-6, 7.5f, 8, 9, -10}});
    plan.vertexData.resize(100, 0x77); // vertexbytes 100: two vertices and 20 bytes over
    Load({MeshItem("Box", 0x10, plan)});
    irvane::MeshModel model = Read(0);
    ASSERT_EQ(model.mesh.vertices.size(), 2u);
    const auto &v = model.mesh.vertices[1];
    EXPECT_EQ((std::vector<float>{v.x, v.y, v.z, v.u, v.v}), (std::vector<float>{-6, 7.5f, 8, 9, -10}));
    // The index values follow the 100 vertex bytes.
    ASSERT_GE(model.mesh.indices.size(), 3u);
    // Only the first three values are compared, since the list may be longer; the size check
    // before it keeps begin() + 3 in range.
    EXPECT_EQ(std::vector<uint16_t>(model.mesh.indices.begin(), model.mesh.indices.begin() + 3),
              (std::vector<uint16_t>{0, 1, 2}));
}

TEST_F(MeshTest, ObjectLinesShowASixthOfTheTriangleCount) {
    MeshPlan plan = TriangleMesh();
    // The division drops the remainder: 5 / 6 shows 0 and 12 / 6 shows 2. The vertex counts come
    // from the table, not from the three vertices stored, and 70000 would not survive being cut to
    // 16 bits.
    plan.submeshes = {{.vertexcount = 9, .trianglecount = 5}, {.vertexcount = 70000, .trianglecount = 12}};
    Load({MeshItem("Box", 0x10, plan)});
    Read(0);
    EXPECT_EQ(log, (Lines{"+ Extracting Box", "2 objects in file.", "Object 0 = 9 vertices, 0 tris",
                          "Object 1 = 70000 vertices, 2 tris"}));
}

TEST_F(MeshTest, MaterialsAreNamedAfterTheItemsTheReferencesName) {
    MeshPlan plan = TriangleMesh({0x20, 0x0A1B2C3D, 0x21});
    // Slot 0 is used twice and slot 3 lies one past the three references, so a repeated slot and
    // one out of range are both covered.
    plan.submeshes = {{.refslot = 0}, {.refslot = 1}, {.refslot = 0}, {.refslot = 2}, {.refslot = 3}};
    // The items take indices 0 to 3 in this order. Stone and Stone_Copy share id 0x20, and the
    // first must win, which makes the resolved indices 1, -1 and 3.
    Load({MeshItem("Box", 0x10, plan), mesh_scene::MaterialItem("Stone", 0x20, 0),
          mesh_scene::MaterialItem("Stone_Copy", 0x20, 0), mesh_scene::MaterialItem("Moss", 0x21, 0)});
    irvane::MeshModel model = Read(0);
    std::vector<std::string> materials;
    for (const auto &sub : model.submeshes)
        materials.push_back(sub.material);
    // The two fallback names differ: an identifier that no item has is written as eight hex
    // digits, a slot beyond the list as its decimal number.
    EXPECT_EQ(materials, (Lines{"Stone", "unknown_0A1B2C3D", "Stone", "Moss", "unknown_slot_3"}));
    EXPECT_EQ(model.meshrefs, (std::vector<uint32_t>{0x20, 0x0A1B2C3D, 0x21}));
    EXPECT_EQ(model.refitems, (std::vector<int32_t>{1, -1, 3}));
    EXPECT_NE(std::find(log.begin(), log.end(), "- Object 4 refers to reference 3 of a list of 3."), log.end());
}

TEST_F(MeshTest, MissingReferenceBlockLeavesEverySlotUnresolved) {
    MeshPlan plan = TriangleMesh();
    // A wrong marker does not fail the read: the list stays empty, and slot 0 is then out of range
    // like any other slot.
    plan.refMarker = 3;
    Load({MeshItem("Box", 0x10, plan), mesh_scene::MaterialItem("Stone", 0x20, 0)});
    irvane::MeshModel model = Read(0);
    EXPECT_EQ(log, (Lines{"+ Extracting Box", "1 objects in file.", "DEBUG! Texture info error!",
                          "- Object 0 refers to reference 0 of a list of 0.", "Object 0 = 3 vertices, 0 tris"}));
    ASSERT_EQ(model.submeshes.size(), 1u);
    EXPECT_EQ(model.submeshes[0].material, "unknown_slot_0");
    EXPECT_TRUE(model.meshrefs.empty());
}

TEST_F(MeshTest, ReferenceListLongerThanItsRecordIsCut) {
    MeshPlan plan = TriangleMesh();
    // At four bytes each, 0x40000000 identifiers take 2^32 bytes, which is 0 in 32-bit arithmetic.
    // A length check done in 32 bits would let this count through.
    plan.refcount = 0x40000000;
    Load({MeshItem("Box", 0x10, plan), mesh_scene::MaterialItem("Stone", 0x20, 0)});
    irvane::MeshModel model = Read(0);
    EXPECT_EQ(model.meshrefs, (std::vector<uint32_t>{0x20}));
    EXPECT_EQ(model.submeshes[0].material, "Stone");
    EXPECT_EQ(log[2], "- The reference list of Box holds 1073741824 identifiers, but its record ends after 1.");
}

TEST_F(MeshTest, ItemsFarDownTheListResolve) {
    std::vector<fixtures::DataRecord> items{MeshItem("Box", 0x10, TriangleMesh({0x90000}))};
    // The filler ids run from 0x80001 to 0x89C40, below 0x90000, so only Far can match the mesh's
    // reference. Box is item 0 and the fillers are 1 to 40000, which puts Far at 40001, beyond a
    // signed 16-bit index.
    for (uint32_t i = 1; i <= 40000; ++i)
        items.push_back(mesh_scene::Record(0xDA431C16, "Pad", 0x80000 + i, {}));
    items.push_back(mesh_scene::MaterialItem("Far", 0x90000, 0));
    Load(items);
    EXPECT_EQ(irvane::CurrentDatafile.items.FindId(0x90000), 40001);
    EXPECT_EQ(irvane::CurrentDatafile.items.FindId(0x80001), 1);
    EXPECT_EQ(irvane::CurrentDatafile.items.FindId(0x12345), -1);
    irvane::MeshModel model = Read(0);
    EXPECT_EQ(model.refitems, (std::vector<int32_t>{40001}));
    EXPECT_EQ(model.submeshes[0].material, "Far");
}

TEST_F(MeshTest, HeaderPastTheRecordIsRefused) {
    fixtures::Bytes payload(20, 0);
    fixtures::PutU32(payload, fixtures::kMeshIdent);
    // The ident stands at 20, where kind 0 expects it, so no search is logged. Only 47 bytes
    // follow it, too few for the header.
    payload.resize(payload.size() + 47, 0);
    // A whole mesh comes after Box, so the refusal must rest on the end of Box's record and not on
    // the end of the datafile.
    Load({mesh_scene::Record(mesh_scene::kMesh, "Box", 0x10, payload), MeshItem("Next", 0x11, TriangleMesh())});
    EXPECT_FALSE(Export(0));
    EXPECT_EQ(log, (Lines{"+ Extracting Box", "! The mesh header of Box runs past the end of its record."}));
}

// The first of several items with one id wins; the look-ups follow every new listing, also one
// of as many items, which refills the same storage.
TEST_F(MeshTest, LookUpsByIdFollowTheLoadedList) {
    auto item = [](std::string name, uint32_t id) { return mesh_scene::Record(0xDA431C16, std::move(name), id, {}); };
    Load({item("A", 5), item("B", 7), item("C", 5)});
    EXPECT_EQ(irvane::CurrentDatafile.items.FindId(5), 0);
    EXPECT_EQ(irvane::CurrentDatafile.items.FindId(7), 1);
    // Again three items, but with other ids. A look-up table kept from the first listing would
    // still answer 0 for id 5 and 1 for id 7.
    Load({item("A", 7), item("B", 5), item("C", 9)});
    EXPECT_EQ(irvane::CurrentDatafile.items.FindId(5), 1);
    EXPECT_EQ(irvane::CurrentDatafile.items.FindId(7), 0);
    EXPECT_EQ(irvane::CurrentDatafile.items.FindId(9), 2);
    EXPECT_EQ(irvane::CurrentDatafile.items.FindId(8), -1);
}

TEST_F(MeshTest, EmptyListFindsNothing) {
    // The list is global and may hold items from an earlier test. It is emptied directly, without
    // a load, and the look-up must follow that change too.
    irvane::CurrentDatafile.items.clear();
    EXPECT_EQ(irvane::CurrentDatafile.items.FindId(0), -1);
}
