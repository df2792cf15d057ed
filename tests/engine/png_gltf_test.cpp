// PNG pictures and binary glTF models over memory: the colours widened as reference decoders
// widen them, the JSON text the same in every locale, and the GLB's frame, chunks and parts as
// a model of sub-meshes with and without triangles needs them.
#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "datafile/binfile.h"
#include "engine/byte_source.h"
#include "engine/diagnostics.h"
#include "engine/json_writer.h"
#include "engine_datafile.h"
#include "io/file_stream.h"
#include "io/output_run.h"
#include "mesh/mesh.h"
#include "mesh_builder.h"
#include "texture/dxt.h"
#include "test_files.h"
#include "texture_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The four palette entries of a DXT1 block of colour0 and colour1, as RGBA, when widened by
// `expansion`: pixel n of the block takes entry n mod 4.
std::array<std::array<int, 4>, 4> Palette(uint16_t c0, uint16_t c1, irvane::ColourExpansion expansion) {
    const uint8_t block[8] = {static_cast<uint8_t>(c0), static_cast<uint8_t>(c0 >> 8), static_cast<uint8_t>(c1),
                              static_cast<uint8_t>(c1 >> 8), 0xE4, 0xE4, 0xE4, 0xE4};
    uint8_t row[16] = {};
    uint8_t *rows[4] = {row, nullptr, nullptr, nullptr};
    irvane::DecodeDxtBlockRow(irvane::DxtFormat::Dxt1, block, 4, 1, rows, 4, expansion);
    std::array<std::array<int, 4>, 4> entries{};
    for (int i = 0; i < 4; ++i) // blue, green, red, alpha in the row
        entries[static_cast<size_t>(i)] = {row[4 * i + 2], row[4 * i + 1], row[4 * i], row[4 * i + 3]};
    return entries;
}

TEST(ColourExpansion, ReplicatedFillsTheLowBitsAndMakesTheTransparentEntryBlack) {
    using E = irvane::ColourExpansion;
    struct Case {
        uint16_t c0, c1;
        E expansion;
        std::array<std::array<int, 4>, 4> entries;
    };
    const Case cases[] = {
        // Four colours: red and blue, with the thirds between them.
        {0xF800, 0x001F, E::Replicated, {{{255, 0, 0, 255}, {0, 0, 255, 255}, {170, 0, 85, 255}, {85, 0, 170, 255}}}},
        {0xF800, 0x001F, E::LowBitsZero, {{{248, 0, 0, 255}, {0, 0, 248, 255}, {165, 0, 83, 255}, {83, 0, 165, 255}}}},
        // Three colours: white, and a transparent entry, black only when replicated.
        {0xFFFF, 0xFFFF, E::Replicated, {{{255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}, {0, 0, 0, 0}}}},
        {0xFFFF, 0xFFFF, E::LowBitsZero, {{{248, 252, 248, 255}, {248, 252, 248, 255}, {248, 252, 248, 255}, {248, 252, 248, 0}}}},
        // A mid grey: 5 bits 10000 and 6 bits 100000 widen to 132 and 130.
        {0x8410, 0x0000, E::Replicated, {{{132, 130, 132, 255}, {0, 0, 0, 255}, {88, 87, 88, 255}, {44, 43, 44, 255}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.c0 << " " << c.c1 << (c.expansion == E::Replicated ? " replicated" : ""));
        EXPECT_EQ(Palette(c.c0, c.c1, c.expansion), c.entries);
    }
}

TEST(JsonWriter, EscapesTextAsUtf8AndWritesNumbersWithAPointInEveryLocale) {
    const char *previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous ? previous : "C";
    const bool comma = std::setlocale(LC_ALL, "de_DE.UTF-8") || std::setlocale(LC_ALL, "de_DE.utf8") ||
                       std::setlocale(LC_ALL, "German_Germany.1252");
    irvane::JsonWriter json;
    json.BeginObject().Key("a\"b").BeginArray();
    json.Number(0.5).Number(-0.0078125).Number(static_cast<float>(0.1f)).Number(std::numeric_limits<double>::infinity()).Integer(4294967296);
    json.String(std::string("q\\\x01\n\xE9\x7F", 6)).BeginObject().EndObject().BeginArray().EndArray();
    json.EndArray().Key("n").Integer(0).EndObject();
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(json.Text(), "{\"a\\\"b\":[0.5,-0.0078125,0.10000000149011612,0,4294967296,"
                           "\"q\\\\\\u0001\\u000a\xC3\xA9\\u007f\",{},[]],\"n\":0}");
    EXPECT_TRUE(comma) << "no de_DE locale here (scripts/install-deps.sh makes it)";
}

struct Listed {
    explicit Listed(Bytes content) : bytes(std::move(content)), source(bytes) {
        engine_datafile::List(bytes, "Test.data", df);
    }
    Bytes bytes;
    irvane::MemorySource source;
    irvane::binfile df;
};

uint32_t U32(const Bytes &b, size_t at) { return engine_datafile::U32At(b, at); }

// The GLB's JSON chunk as text.
std::string JsonOf(const Bytes &glb) {
    const uint32_t length = U32(glb, 12);
    return std::string(glb.begin() + 20, glb.begin() + 20 + length);
}

TEST(Glb, FramesItsChunksAndLeavesOutWhatGltfCannotHold) {
    // Sub-mesh 0 has two triangles, 1 none, 2 one whose index lies past the vertices and one
    // more; the only material leads to one texture, twice.
    fixtures::MeshPlan plan;
    plan.vertexData = fixtures::Vertices40({{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {1, 1, 0, 1, 1}, {0, 1, 0, 0, 1}});
    plan.indices = {0, 1, 2, 0, 2, 3, 0, 1, 9, 0, 2, 3};
    plan.submeshes = {{.vertexcount = 4, .firstindex = 0, .trianglecount = 2, .refslot = 0},
                      {.vertexcount = 0, .firstindex = 6, .trianglecount = 0, .refslot = 0},
                      {.vertexcount = 3, .firstindex = 6, .trianglecount = 2, .refslot = 0}};
    plan.refs = {0x20};
    Listed data(fixtures::DatafileBytes(
        fixtures::HeadRecord(),
        {fixtures::MeshRecord("Box", 0x10, plan), fixtures::MaterialRecord("Mat", 0x20, 0x30),
         fixtures::TextureSetRecord("Set", 0x30, 0x40, 0x40, 0x99), fixtures::ReferenceRecord("Ref", 0x40, 0x50),
         fixtures::TextureRecord("Tex", 0x50)}));
    irvane::CollectingDiagnostics log;
    irvane::MeshModel model;
    ASSERT_TRUE(irvane::ReadMesh(data.df, 0, data.source, model, log));
    irvane::MemoryOutputs out;
    ASSERT_TRUE(
        irvane::WriteMeshGlb(data.df, 0, data.source, irvane::PrepareMesh(data.df, data.source, model), out, log));
    EXPECT_EQ(out.name, "Box.glb");
    const Bytes &glb = out.writer.Bytes();
    ASSERT_GE(glb.size(), 28u);
    EXPECT_EQ(U32(glb, 0), 0x46546C67u); // "glTF"
    EXPECT_EQ(U32(glb, 4), 2u);
    EXPECT_EQ(U32(glb, 8), glb.size());
    const uint32_t jsonLength = U32(glb, 12);
    EXPECT_EQ(U32(glb, 16), 0x4E4F534Au); // "JSON"
    EXPECT_EQ(jsonLength % 4, 0u);
    ASSERT_LE(20 + jsonLength + 8, glb.size());
    const uint32_t binLength = U32(glb, 20 + jsonLength);
    EXPECT_EQ(U32(glb, 24 + jsonLength), 0x004E4942u); // "BIN\0"
    EXPECT_EQ(28 + jsonLength + binLength, glb.size());
    EXPECT_EQ(binLength % 4, 0u);

    const std::string json = JsonOf(glb);
    // Two primitives (the empty sub-mesh left out) of six and three index values; one picture,
    // used as base colour and normal map of each material, no specular map and so no extension.
    EXPECT_NE(json.find("\"primitives\":[{\"attributes\":{\"POSITION\":0,\"NORMAL\":1,\"TEXCOORD_0\":2},\"indices\":3,"
                        "\"material\":0},{\"attributes\":{\"POSITION\":0,\"NORMAL\":1,\"TEXCOORD_0\":2},\"indices\":4,"
                        "\"material\":1}]"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"min\":[0,0,0],\"max\":[1,1,0]"), std::string::npos) << json;
    EXPECT_NE(json.find("\"byteOffset\":24,\"componentType\":5125,\"count\":3"), std::string::npos) << json;
    EXPECT_EQ(json.find("KHR_materials_specular"), std::string::npos) << json;
    EXPECT_NE(json.find("\"images\":[{\"name\":\"Tex\",\"mimeType\":\"image/png\",\"bufferView\":4}]"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"baseColorTexture\":{\"index\":0},\"metallicFactor\":0},\"normalTexture\":{\"index\":0}"),
              std::string::npos)
        << json;
    // The normals follow the positions: the quad lies in z = 0, its corners turning counterclockwise
    // seen from +z, so each of its vertices has (0, 0, 1).
    const size_t bin = 28 + jsonLength;
    for (size_t v = 0; v < 4; ++v) {
        float n[3] = {};
        std::memcpy(n, glb.data() + bin + 4 * 12 + v * 12, 12);
        EXPECT_EQ(n[0], 0.0f);
        EXPECT_EQ(n[1], 0.0f);
        EXPECT_EQ(n[2], 1.0f);
    }
    // The texture coordinates follow the normals unchanged, v not turned over.
    float v3 = 0;
    std::memcpy(&v3, glb.data() + bin + 2 * 4 * 12 + 3 * 8 + 4, 4);
    EXPECT_EQ(v3, 1.0f);
    // The picture is a PNG file at its view's place.
    const size_t picture = 2 * 4 * 12 + 4 * 8 + 9 * 4;
    EXPECT_NE(json.find("\"byteOffset\":" + std::to_string(picture) + ","), std::string::npos) << json;
    EXPECT_EQ(glb[bin + picture + 1], 'P');
}

TEST(Glb, AMeshWithoutTrianglesIsAModelWithoutAMesh) {
    fixtures::MeshPlan plan;
    plan.vertexData = fixtures::Vertices40({{0, 0, 0, 0, 0}});
    plan.indices = {0, 0, 0};
    plan.submeshes = {{.vertexcount = 1, .firstindex = 0, .trianglecount = 0, .refslot = 0}};
    plan.refs = {0x20};
    Listed data(fixtures::DatafileBytes(fixtures::HeadRecord(), {fixtures::MeshRecord("Dot", 0x10, plan)}));
    irvane::SilentDiagnostics quiet;
    irvane::MeshModel model;
    ASSERT_TRUE(irvane::ReadMesh(data.df, 0, data.source, model, quiet));
    irvane::MemoryOutputs out;
    ASSERT_TRUE(
        irvane::WriteMeshGlb(data.df, 0, data.source, irvane::PrepareMesh(data.df, data.source, model), out, quiet));
    const Bytes &glb = out.writer.Bytes();
    ASSERT_GE(glb.size(), 20u);
    EXPECT_EQ(U32(glb, 8), glb.size());
    EXPECT_EQ(20 + U32(glb, 12), glb.size()); // no binary chunk
    EXPECT_EQ(JsonOf(glb).substr(0, JsonOf(glb).find_last_not_of(' ') + 1),
              "{\"asset\":{\"version\":\"2.0\",\"generator\":\"Irvane\"},\"scene\":0,\"scenes\":[{}]}");
}

// Faces that name vertices the mesh lacks or lie past the index array: the OBJ file, the glTF and
// the preview keep the same triangles, sub-mesh by sub-mesh.
TEST(MeshConsumers, KeepTheSameTrianglesOfFacesOutOfRange) {
    fixtures::MeshPlan plan;
    plan.vertexData = fixtures::Vertices40({{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {1, 1, 0, 1, 1}, {0, 1, 0, 0, 1}});
    plan.indices = {0, 1, 2, 1, 2, 9, 3, 2, 1, 7, 7, 7, 0, 3};
    // Kept: 2 triangles, none (one outside, two past the array), 1 (one outside), none (past).
    plan.submeshes = {{.vertexcount = 4, .firstindex = 0, .trianglecount = 3},
                      {.vertexcount = 4, .firstindex = 9, .trianglecount = 3},
                      {.vertexcount = 4, .firstindex = 3, .trianglecount = 2},
                      {.vertexcount = 4, .firstindex = 40, .trianglecount = 1}};
    plan.refs = {0x20};
    Listed data(fixtures::DatafileBytes(fixtures::HeadRecord(), {fixtures::MeshRecord("Box", 0x10, plan)}));
    const std::vector<std::vector<uint32_t>> kept = {{0, 1, 2, 3, 2, 1}, {}, {3, 2, 1}, {}};

    testing_support::TempDir dir;
    irvane::CollectingDiagnostics log;
    irvane::OutputRun run(log);
    irvane::OutputFolder folder(run, dir.Path().string());
    ASSERT_TRUE(irvane::ExportMesh(data.df, 0, data.source, folder, log, {false, true}));
    irvane::MeshPreviewModel preview;
    ASSERT_TRUE(irvane::AssembleMeshPreview(data.df, 0, data.source, preview, log));

    // The OBJ file's faces by group, counted from one.
    std::vector<std::vector<uint32_t>> obj;
    std::ifstream objFile(dir.Path() / "Box.obj");
    for (std::string line; std::getline(objFile, line);) {
        std::istringstream words(line);
        std::string keyword;
        words >> keyword;
        if (keyword == "g") obj.emplace_back();
        if (keyword != "f") continue;
        for (std::string corner; words >> corner;)
            obj.back().push_back(static_cast<uint32_t>(std::stoul(corner)) - 1);
    }
    EXPECT_EQ(obj, kept);

    ASSERT_EQ(preview.parts.size(), kept.size());
    for (size_t o = 0; o < kept.size(); ++o) {
        const auto &part = preview.parts[o];
        const auto first = preview.triangles.begin() + static_cast<std::ptrdiff_t>(3 * part.firstTriangle);
        EXPECT_EQ(std::vector<uint32_t>(first, first + static_cast<std::ptrdiff_t>(3 * part.triangleCount)), kept[o])
            << "part " << o;
    }

    // The glTF's index values follow its positions, normals and texture coordinates of 4 vertices;
    // one primitive for each sub-mesh that keeps a triangle.
    const Bytes glb = testing_support::ReadFile(dir.Path() / "Box.glb");
    ASSERT_GE(glb.size(), 20u);
    const std::string json = JsonOf(glb);
    EXPECT_NE(json.find("\"indices\":4,\"material\":1}]"), std::string::npos) << json;
    EXPECT_EQ(json.find("\"indices\":5"), std::string::npos) << json;
    const size_t indicesAt = 28 + U32(glb, 12) + 4 * 32;
    std::vector<uint32_t> gltf;
    for (size_t k = 0; k < 9 && indicesAt + 4 * k + 4 <= glb.size(); ++k)
        gltf.push_back(U32(glb, indicesAt + 4 * k));
    EXPECT_EQ(gltf, (std::vector<uint32_t>{0, 1, 2, 3, 2, 1, 3, 2, 1}));
    EXPECT_NE(json.find("\"byteOffset\":24,\"componentType\":5125,\"count\":3"), std::string::npos) << json;
}

} // namespace
