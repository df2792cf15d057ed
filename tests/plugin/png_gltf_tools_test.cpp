// The PNG pictures and binary glTF models as outside tools read them: ImageMagick decodes each PNG
// file and the DDS file of the same texture alike; the Khronos glTF Validator finds no error in
// the models, also in the awkward ones; and a model's texture coordinates, as assimp reads them
// from the glTF, reach the same texels of the PNG picture as the OBJ's reach in the TGA picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "mesh_scene.h"
#include "texture_session.h"
#include "image_tools.h"

using fixtures::Bytes;
using fixtures::TextureRecord;
using fixtures::TextureSpec;

namespace {

using testing_support::Picture;
using testing_support::RunTool;

using testing_support::ImageMagickPicture;

namespace fs = std::filesystem;

// The largest difference in any channel of any pixel.
int LargestDifference(const Picture &a, const Picture &b) {
    int most = 0;
    for (size_t i = 0; i < a.rgba.size() && i < b.rgba.size(); ++i)
        most = std::max(most, std::abs(a.rgba[i] - b.rgba[i]));
    return most;
}

// Sets the formats the classic extraction writes as well, for one test.
struct WriteFlags {
    explicit WriteFlags(uint32_t flags) { VorlenSetWriteFlags(flags); }
    ~WriteFlags() { VorlenSetWriteFlags(0); }
};

std::string Validator() { return std::string(VORLEN_SOURCE_DIR) + "/tests/gltf/gltf_validate.sh"; }

// Random DXT blocks; for DXT1 with colour0 above colour1 (four colours), not above it (three
// colours and a transparent one), or as it comes.
enum class Dxt1Rule { Any, FourColours, ThreeColours };
Bytes RandomBlocks(size_t blocks, size_t blockSize, uint32_t seed, Dxt1Rule rule = Dxt1Rule::Any) {
    std::mt19937 random(seed);
    Bytes out(blocks * blockSize);
    for (auto &b : out)
        b = static_cast<uint8_t>(random());
    if (rule == Dxt1Rule::Any) return out;
    for (size_t at = 0; at < out.size(); at += blockSize) {
        uint16_t c0 = static_cast<uint16_t>(out[at] | out[at + 1] << 8),
                 c1 = static_cast<uint16_t>(out[at + 2] | out[at + 3] << 8);
        if (c0 == c1) c0 = static_cast<uint16_t>(c0 ^ 1);
        if ((c0 > c1) != (rule == Dxt1Rule::FourColours)) std::swap(c0, c1);
        out[at] = static_cast<uint8_t>(c0), out[at + 1] = static_cast<uint8_t>(c0 >> 8);
        out[at + 2] = static_cast<uint8_t>(c1), out[at + 3] = static_cast<uint8_t>(c1 >> 8);
    }
    return out;
}

class PngTools : public texture_tests::TextureSession {};

} // namespace

TEST_F(PngTools, PicturesAreImageMagicksReadingOfTheDdsFile) {
    struct Case {
        const char *name;
        uint32_t width, height, formatcode, kindcode;
        Bytes pixels;
    };
    const Case cases[] = {
        {"DXT1, four colours", 32, 16, 1, 0, RandomBlocks(32, 8, 1, Dxt1Rule::FourColours)},
        {"DXT1, three colours and transparent", 32, 16, 1, 0, RandomBlocks(32, 8, 2, Dxt1Rule::ThreeColours)},
        {"DXT3", 32, 16, 4, 0, RandomBlocks(32, 16, 3)},
        {"DXT5", 32, 16, 5, 0, RandomBlocks(32, 16, 4)},
        {"grey", 32, 16, 7, 3, RandomBlocks(32 * 16, 1, 5)},
        // The edge blocks of a side that is no multiple of 4: only their upper left 2 by 2.
        {"DXT1, 6 by 6", 6, 6, 1, 0, RandomBlocks(4, 8, 6)},
        {"DXT5, 6 by 6", 6, 6, 5, 0, RandomBlocks(4, 16, 7)},
        // Odd sides, and one row or column of pixels.
        {"DXT1, 7 by 5, three colours", 7, 5, 1, 0, RandomBlocks(4, 8, 8, Dxt1Rule::ThreeColours)},
        {"DXT1, 1 by 9, four colours", 1, 9, 1, 0, RandomBlocks(3, 8, 9, Dxt1Rule::FourColours)},
        {"DXT3, 13 by 3", 13, 3, 4, 0, RandomBlocks(4, 16, 10)},
        {"DXT5, 9 by 1", 9, 1, 5, 0, RandomBlocks(3, 16, 11)},
        {"grey, 7 by 5", 7, 5, 7, 3, RandomBlocks(35, 1, 12)},
        {"grey, 1 by 1", 1, 1, 7, 3, RandomBlocks(1, 1, 13)},
    };
    const WriteFlags png(VorlenWritePng);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TextureSpec spec;
        spec.width = c.width;
        spec.height = c.height;
        spec.formatcode = c.formatcode;
        spec.kindcode = c.kindcode;
        spec.pixels = c.pixels;
        LoadTextures({TextureRecord("Rock", spec)});
        VorlenBeginRun(nullptr, nullptr);
        ASSERT_TRUE(Extract(0));
        EXPECT_EQ(log(), (std::vector<std::string>{"+ Extracting Rock.dds", "+ Extracting Rock.png"}));

        const Bytes file = Out("Rock.png");
        ASSERT_GT(file.size(), 26u);
        EXPECT_EQ(file[24], 8) << "bit depth";
        EXPECT_EQ(file[25], c.formatcode == 7 ? 0 : 6) << "colour type: grey or RGBA";
        const Picture dds = ImageMagickPicture(work / "Rock.dds", c.width, c.height, work);
        const Picture picture = ImageMagickPicture(work / "Rock.png", c.width, c.height, work);
        EXPECT_LE(LargestDifference(picture, dds), 1);
        // Exactly the pixels the preview shows, which the PNG files have always held (grey widened
        // to opaque grey).
        irvane::SilentDiagnostics quiet;
        const auto decoded =
            irvane::DecodeTopLevelRgba(irvane::CurrentDatafile, 0, irvane::FileSource(irvane::CurrentDatafile.path),
                                       irvane::ColourExpansion::Replicated, quiet);
        ASSERT_TRUE(decoded);
        EXPECT_TRUE(picture.rgba == decoded->pixels);
    }
}

TEST_F(PngTools, AHandleDeflatesOnSeveralThreadsTheSameFile) {
    // Several deflate pieces of about 1 MiB, the last one short.
    TextureSpec spec;
    spec.width = 1024;
    spec.height = 1030;
    spec.formatcode = 5;
    spec.pixels = RandomBlocks(256 * 258, 16, 21);
    LoadTextures({TextureRecord("Wall", spec)});
    auto collect = [](void *, const char *) {};
    VorlenDatafile *handle = nullptr;
    ASSERT_EQ(VorlenDatafileOpen(path.c_str(), collect, nullptr, &handle), VorlenOk);
    EXPECT_EQ(VorlenDatafileSetThreads(handle, 0), VorlenBadCall);
    Bytes files[2];
    for (int32_t threads : {1, 4}) {
        const fs::path into = work / std::to_string(threads);
        fs::create_directory(into);
        ASSERT_EQ(VorlenDatafileSetThreads(handle, threads), VorlenOk);
        ASSERT_EQ(VorlenDatafileExtract(handle, 0, into.string().c_str(), VorlenWritePng), VorlenOk);
        files[threads == 4] = testing_support::ReadFile(into / "Wall.png");
    }
    VorlenDatafileClose(handle);
    EXPECT_TRUE(files[0] == files[1]);
    irvane::SilentDiagnostics quiet;
    const auto decoded = irvane::DecodeTopLevelRgba(irvane::CurrentDatafile, 0, irvane::FileSource(path),
                                                    irvane::ColourExpansion::Replicated, quiet);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(ImageMagickPicture(work / "4" / "Wall.png", 1024, 1030, work).rgba == decoded->pixels);
}

namespace {

class GltfTools : public mesh_scene::MeshTest {};

// A mesh of two sub-meshes over an 8 by 8 DXT1 texture of four solid blocks, red, green, blue
// and white, with a vertex at the middle of each block; a third sub-mesh without triangles, a
// material that names no texture and names that need escaping in JSON. Last a mesh without
// triangles at all.
std::vector<fixtures::DataRecord> QuadrantScene() {
    fixtures::MeshPlan plan;
    plan.vertexData = fixtures::Vertices40({{0, 0, 0, 0.25f, 0.25f},
                                            {1, 0, 0, 0.75f, 0.25f},
                                            {0, 1, 0, 0.25f, 0.75f},
                                            {1, 1, 0, 0.75f, 0.75f},
                                            {2, 2, 0, 0.625f, 0.875f}});
    plan.indices = {0, 1, 2, 1, 3, 2, 2, 3, 4};
    plan.submeshes = {{.vertexcount = 4, .firstindex = 0, .trianglecount = 2, .refslot = 0},
                      {.vertexcount = 3, .firstindex = 6, .trianglecount = 0, .refslot = 0},
                      {.vertexcount = 3, .firstindex = 6, .trianglecount = 1, .refslot = 1}};
    plan.refs = {0x20, 0x21};
    Bytes blocks;
    for (uint16_t colour : {uint16_t{0xF800}, uint16_t{0x07E0}, uint16_t{0x001F}, uint16_t{0xFFFF}})
        blocks.insert(blocks.end(),
                      {static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8), 0, 0, 0, 0, 0, 0});
    fixtures::MeshPlan dot;
    dot.vertexData = fixtures::Vertices40({{0, 0, 0, 0, 0}});
    dot.indices = {0, 0, 0};
    dot.submeshes = {{.vertexcount = 1, .firstindex = 0, .trianglecount = 0, .refslot = 0}};
    dot.refs = {0x20};
    TextureSpec texture;
    texture.width = texture.height = 8;
    texture.pixels = blocks;
    return {mesh_scene::MeshItem("Quad \"1\"", 0x10, plan),    mesh_scene::MaterialItem("Mat_Quad\xE9", 0x20, 0x30),
            mesh_scene::MaterialItem("Mat_Bare", 0x21, 0x31),  mesh_scene::SetItem("Quad_Set", 0x30, 0x40, 0x51, 0x52),
            mesh_scene::ReferenceItem("Quad_Ref", 0x40, 0x50), mesh_scene::SetItem("Bare_Set", 0x31, 0x60, 0x61, 0x62),
            TextureRecord("Tex_Quad", texture, 0x50),          mesh_scene::MeshItem("Dot", 0x11, dot)};
}

// "v" positions and "vt" coordinates of an OBJ file, joined through its faces: position to (u, v).
std::map<std::tuple<float, float, float>, std::pair<float, float>> ObjCoordinates(const fs::path &obj) {
    std::vector<std::tuple<float, float, float>> positions;
    std::vector<std::pair<float, float>> coordinates;
    std::map<std::tuple<float, float, float>, std::pair<float, float>> joined;
    const Bytes bytes = testing_support::ReadFile(obj);
    std::istringstream text(std::string(bytes.begin(), bytes.end()));
    for (std::string line; std::getline(text, line);) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "v") {
            float x = 0, y = 0, z = 0;
            words >> x >> y >> z;
            positions.emplace_back(x, y, z);
        } else if (word == "vt") {
            float u = 0, v = 0;
            words >> u >> v;
            coordinates.emplace_back(u, v);
        } else if (word == "f") {
            for (std::string corner; words >> corner;) {
                const size_t slash = corner.find('/');
                const size_t p = std::stoul(corner.substr(0, slash)) - 1;
                const size_t t = std::stoul(corner.substr(slash + 1)) - 1;
                if (p < positions.size() && t < coordinates.size()) joined[positions[p]] = coordinates[t];
            }
        }
    }
    return joined;
}

} // namespace

TEST_F(GltfTools, TheGltfIsValidAndShowsTheTexelsTheObjShows) {
    if (RunTool("command -v assimp", work).first != 0) FAIL() << "assimp is not installed";
    Load(QuadrantScene());
    const WriteFlags both(VorlenWritePng | VorlenWriteGltf);
    VorlenBeginRun(nullptr, nullptr);
    ASSERT_TRUE(Export(0));
    ASSERT_TRUE(Export(7));
    // Quotes are no characters of a Windows file name.
    const std::string glb = "Quad _1_.glb";
    ASSERT_TRUE(fs::exists(work / glb));

    auto [valid, report] = RunTool(
        "bash '" + Validator() + "' '" + (work / glb).string() + "' '" + (work / "Dot.glb").string() + "'", work);
    EXPECT_EQ(valid, 0) << report;
    EXPECT_NE(report.find("Dot.glb: 0 errors"), std::string::npos) << report;
    // With normals the only warning left is the one about tangents a reader must make itself.
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);)
        if (line.find(": warning ") != std::string::npos)
            EXPECT_NE(line.find("MESH_PRIMITIVE_GENERATED_TANGENT_SPACE"), std::string::npos) << line;

    // What a renderer shows: v counts from the bottom of the picture as the tool shows it.
    const Picture tga = ImageMagickPicture(work / "Tex_Quad.tga", 8, 8, work);
    const Picture png = ImageMagickPicture(work / "Tex_Quad.png", 8, 8, work);
    auto at = [](const Picture &p, std::pair<float, float> uv) {
        const auto x = static_cast<uint32_t>(uv.first * static_cast<float>(p.width));
        const auto y = static_cast<uint32_t>((1 - uv.second) * static_cast<float>(p.height));
        return p.Pixel(std::min(x, p.width - 1), std::min(y, p.height - 1));
    };
    auto [exported, text] = RunTool("cd '" + work.string() + "' && assimp export '" + glb + "' back.obj", work);
    ASSERT_EQ(exported, 0) << text;
    const auto objCoordinates = ObjCoordinates(work / "Quad _1_.obj");
    const auto gltfCoordinates = ObjCoordinates(work / "back.obj");
    ASSERT_EQ(objCoordinates.size(), 5u);
    ASSERT_EQ(gltfCoordinates.size(), 5u);
    std::vector<std::array<int, 3>> seen;
    for (const auto &[position, uv] : objCoordinates) {
        SCOPED_TRACE(std::get<0>(position) + 10 * std::get<1>(position));
        ASSERT_TRUE(gltfCoordinates.contains(position));
        const uint8_t *fromObj = at(tga, uv), *fromGltf = at(png, gltfCoordinates.at(position));
        for (int c = 0; c < 3; ++c)
            EXPECT_LE(std::abs(fromObj[c] - fromGltf[c]), 7) << "channel " << c; // 248 against 255
        seen.push_back({fromGltf[0], fromGltf[1], fromGltf[2]});
    }
    // The four corners show four different blocks: a picture turned over would not pass above.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()) - seen.begin(), 4);
}
