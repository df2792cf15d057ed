// The OBJ model and its MTL library as another tool reads them: assimp's info command loads what
// the export wrote and counts its vertices, faces, materials and texture references.
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>

#include "mesh_scene.h"

using fixtures::MeshPlan;
using mesh_scene::MeshTest;

namespace {

// Runs a command and returns what it printed, with its exit status.
std::pair<int, std::string> RunCommand(const std::string &command) {
    std::string output;
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return {-1, output};
    char chunk[4096];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        output.append(chunk, got);
    return {pclose(pipe), output};
}

// The "Name:   value" lines of the summary.
std::map<std::string, std::string> Summary(const std::string &report) {
    std::map<std::string, std::string> fields;
    std::regex line(R"(^([A-Za-z ().]+):\s+(\S+)\s*$)", std::regex::multiline);
    for (std::sregex_iterator it(report.begin(), report.end(), line), end; it != end; ++it)
        fields.emplace((*it)[1].str(), (*it)[2].str());
    return fields;
}

} // namespace

TEST_F(MeshTest, AssimpLoadsTheModelWithItsMaterials) {
    if (RunCommand("command -v assimp").first != 0)
        FAIL() << "assimp is not installed (scripts/install-deps.sh installs assimp-utils)";
    MeshPlan plan;
    plan.vertexData = fixtures::Vertices40(
        {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {1, 1, 0, 1, 1}, {0, 1, 0, 0, 1}, {0, 0, 1, 0.5f, 0.5f}});
    plan.indices = {0, 1, 2, 0, 2, 3, 0, 1, 4, 1, 2, 4};
    plan.submeshes = {{.vertexcount = 4, .firstindex = 0, .trianglecount = 2, .refslot = 0},
                      {.vertexcount = 3, .firstindex = 6, .trianglecount = 1, .refslot = 1},
                      {.vertexcount = 3, .firstindex = 9, .trianglecount = 1, .refslot = 0}};
    plan.refs = {0x20, 0x0A1B2C3D};
    Load({mesh_scene::MeshItem("Crate", 0x10, plan), mesh_scene::MaterialItem("Mat_Wood", 0x20, 0x30),
          mesh_scene::SetItem("Wood_Set", 0x30, 0x40, 0x41, 0x42), mesh_scene::ReferenceItem("Wood_D_Ref", 0x40, 0x50),
          mesh_scene::ReferenceItem("Wood_N_Ref", 0x41, 0x51), mesh_scene::ReferenceItem("Wood_S_Ref", 0x42, 0x52),
          mesh_scene::TextureItem("Wood_D", 0x50), mesh_scene::TextureItem("Wood_N", 0x51),
          mesh_scene::TextureItem("Wood_S", 0x52)});
    ASSERT_TRUE(Export(0));

    auto [status, report] = RunCommand("assimp info Crate.obj");
    ASSERT_EQ(status, 0) << report;
    auto fields = Summary(report);
    // The info command joins equal vertices within each mesh (4 + 3 + 3) and equal materials; the
    // two materials differ by their textures.
    EXPECT_EQ(fields["Faces"], "4") << report;
    EXPECT_EQ(fields["Vertices"], "10") << report;
    EXPECT_EQ(fields["Meshes"], "3") << report;
    EXPECT_EQ(fields["Materials"], "2") << report;
    EXPECT_NE(report.find("'Mat_Wood'"), std::string::npos) << report;
    EXPECT_NE(report.find("'unknown_0A1B2C3D'"), std::string::npos) << report;
    // The maps are named as they lie beside the model, a path that every platform's tools resolve.
    for (const char *texture : {"Wood_D.tga", "Wood_S.tga", "Wood_N.tga"}) {
        EXPECT_NE(report.find(std::string("'") + texture + "'"), std::string::npos) << texture << "\n" << report;
        EXPECT_TRUE(std::filesystem::exists(work / texture)) << texture;
    }
}
