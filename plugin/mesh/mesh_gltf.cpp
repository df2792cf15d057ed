// Writing a read mesh as NAME.glb: a binary glTF 2.0 model whose JSON chunk describes one mesh
// and whose binary chunk holds the positions, texture coordinates, triangles and PNG pictures.
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_set>
#include <utility>

#include "engine/json_writer.h"
#include "io/output_run.h"
#include "mesh/mesh.h"
#include "texture/png_encode.h"
#include "texture/texture.h"
#include "texture/texture_header.h"

namespace irvane {
namespace {

// Turns a prepared mesh into one self-contained binary glTF file, planning all of it in memory
// before the output is opened. The sub-meshes that have triangles become primitives, their
// textures are encoded to PNG within a pixel budget, and byte offsets are fixed for every block.
// The JSON is then built from those offsets, and the blocks are written in the same order.
// Accessors, buffer views, materials and pictures refer to each other by position, so the order in
// which they are listed must change together with the numbers that point at them.
constexpr uint32_t kGlbMagic = 0x46546C67; // "glTF"
constexpr uint32_t kGlbVersion = 2;
constexpr uint32_t kChunkJson = 0x4E4F534A; // "JSON"
constexpr uint32_t kChunkBin = 0x004E4942;  // "BIN\0"
// The file header is three 32-bit words (magic, version, total length) and a chunk header is two
// (length, type).
constexpr uint64_t kGlbHeader = 12, kChunkHeader = 8;
// glTF's numbers for what accessors and buffer views hold.
constexpr int kFloat = 5126, kUnsignedInt = 5125;
// Targets of the buffer views: vertex attributes use the first, triangle indices the second.
constexpr int kArrayBuffer = 34962, kElementArrayBuffer = 34963;
constexpr int kLinear = 9729, kLinearMipmapLinear = 9987, kRepeat = 10497;

// Rounds up to a multiple of 4, the alignment glTF chunks need: 5 gives 8, while 0 and 8 stay as
// they are.
constexpr uint64_t Padded(uint64_t n) { return (n + 3) / 4 * 4; }

// NaN and infinity become 0, since glTF data may not hold them. Normals, bounds and stored data
// all go through this, so they agree with each other.
float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

// Each vertex's normal: the sum over the triangles it is a corner of of their cross products
// (so weighted by area), made unit length; a vertex of no triangle, or only of degenerate ones,
// gets +z, as glTF asks every normal to be of unit length.
std::vector<float> VertexNormals(const std::vector<MeshVertex> &vertices, const std::vector<uint32_t> &triangles) {
    // Doubles, because products of large float coordinates would overflow a float.
    std::vector<double> sum(vertices.size() * 3, 0.0);
    // The indices are used unchecked: PreparedMesh keeps each one below the vertex count.
    for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
        const MeshVertex &a = vertices[triangles[t]], &b = vertices[triangles[t + 1]], &c = vertices[triangles[t + 2]];
        const double u[3] = {double{Finite(b.x)} - Finite(a.x), double{Finite(b.y)} - Finite(a.y),
                             double{Finite(b.z)} - Finite(a.z)};
        const double w[3] = {double{Finite(c.x)} - Finite(a.x), double{Finite(c.y)} - Finite(a.y),
                             double{Finite(c.z)} - Finite(a.z)};
        // The cross product of the edges from a to b and from a to c, its length twice the
        // triangle's area. With a at the origin, b = (1,0,0) and c = (0,1,0) it is (0,0,1);
        // swapping b and c turns it to -z.
        const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        // The corner is widened before it is multiplied, as three times a 32-bit index could wrap.
        for (uint32_t corner : {triangles[t], triangles[t + 1], triangles[t + 2]})
            for (int k = 0; k < 3; ++k)
                sum[size_t{corner} * 3 + static_cast<size_t>(k)] += n[k];
    }
    std::vector<float> normals(sum.size());
    for (size_t v = 0; v < vertices.size(); ++v) {
        const double *n = &sum[v * 3];
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // Faces of opposite winding can cancel to a sum of zero, and dividing by that length would
        // put NaN into the file.
        const bool usable = std::isfinite(length) && length > 1e-30;
        for (int k = 0; k < 3; ++k)
            normals[v * 3 + static_cast<size_t>(k)] =
                usable ? static_cast<float>(n[k] / length) : (k == 2 ? 1.0f : 0.0f);
    }
    return normals;
}

// One sub-mesh that has triangles. Its place in the list of primitives is also the number of its
// glTF material and decides its index accessor.
struct Primitive {
    uint64_t firstIndex = 0; // into the index values of the binary chunk
    uint64_t count = 0;      // index values, three a triangle
    size_t material = 0;     // sub-mesh number
};

// The pictures of the export, each texture once, in the order the materials first name them.
struct Pictures {
    std::vector<int32_t> items;           // glTF texture to its texture item
    // Runs parallel to `items`: entry i of both is the same picture, which is also glTF image i
    // and texture i.
    std::vector<std::vector<uint8_t>> png;
};

} // namespace

// Returns false in two cases: when the file would be too large, with nothing written, and when a
// texture could not be embedded, with the model written without it. The sizes must be known before
// the first byte goes out, because the header holds the total length and the JSON holds the
// offsets of the binary blocks.
template <class Outputs>
bool WriteMeshGlb(const binfile &df, size_t index, const ByteSource &bytes, const PreparedMesh &mesh, Outputs &out,
                  Diagnostics &log) {
    const MeshModel &model = mesh.model;
    const auto &vertices = model.mesh.vertices;
    const std::vector<uint32_t> &triangles = mesh.triangles;
    const std::string fileName = MeshOutputBase(df, index) + ".glb";
    log.Line("+ Extracting " + fileName);

    // glTF has no empty accessor: a sub-mesh without triangles is left out.
    std::vector<Primitive> primitives;
    // Triangles are turned into index values: a part with firstTriangle 2 and triangleCount 5
    // gives firstIndex 6 and count 15.
    for (size_t o = 0; o < mesh.parts.size(); ++o)
        if (const PreparedPart &part = mesh.parts[o]; part.triangleCount > 0)
            primitives.push_back({3 * part.firstTriangle, 3 * part.triangleCount, o});

    // Each material's textures, each texture encoded once within the budget.
    FileReader in(bytes);
    // Maps a texture item to its picture number, or to -1 when embedding failed. The failure is
    // remembered too, so a second material naming the same texture neither tries nor logs it
    // again.
    TexturesOnce<int32_t> embedded(PictureBudget(bytes.Size()));
    bool allEmbedded = true;
    Pictures pictures;
    // Sub-meshes that share a material share its PreparedMaterial, so the pointer is enough to
    // repeat the material's log lines once.
    std::unordered_set<const PreparedMaterial *> reached;
    // Indexed by sub-mesh number. The fields hold picture numbers here, not the item indices that
    // MaterialTextures carries in PreparedMesh.
    std::vector<MaterialTextures> materials(model.submeshes.size());
    // Gives the picture number for a texture item, encoding it on first use, or -1 when there is
    // no texture or it cannot be embedded.
    auto embed = [&](int32_t texture, const std::string &material) -> int32_t {
        if (texture < 0) return -1;
        return embedded.Get(texture, [&](uint64_t left) -> std::pair<int32_t, uint64_t> {
            const binentry &item = df.items[static_cast<size_t>(texture)];
            std::optional<std::vector<uint8_t>> png;
            const auto head = ReadTextureHead(in, item, ShortTexture::Quiet, log);
            // A texture no PNG file is made of is refused by TexturePng itself, and holds nothing.
            const uint64_t need = head && PngEncodable(head->width, head->height) ? PngPixelBytes(*head) : 0;
            // The check comes before encoding, so an oversized texture is never decoded. `head`
            // can be read in this branch because `need` exceeds `left` only when it is above zero,
            // which takes a head that was read.
            if (need > left)
                log.Refuse(Refusal::Budget, "The texture " + item.name + " (" + Decimal(head->width) + "x" +
                                                Decimal(head->height) + ") would take " +
                                                Decimal(static_cast<int64_t>(need)) +
                                                " bytes of pixels, and this model may hold only " +
                                                Decimal(static_cast<int64_t>(left)) + " more.");
            else
                png = TexturePng(df, static_cast<size_t>(texture), bytes, log);
            if (!png) {
                log.Line("! " + item.name + ", which the material " + material + " names, is not embedded in " +
                         fileName + ".");
                allEmbedded = false;
                return {-1, 0};
            }
            // The number is taken before the two pushes, when the list's size is the position the
            // new picture will get.
            const auto slot = static_cast<int32_t>(pictures.items.size());
            pictures.items.push_back(texture);
            pictures.png.push_back(std::move(*png));
            // The budget is charged with the decoded pixel bytes, not the size of the PNG; a
            // failed texture costs nothing.
            return {slot, need};
        });
    };
    bool specular = false;
    // Only the sub-meshes that are primitives: a texture no primitive shows is not embedded.
    for (const Primitive &p : primitives) {
        const size_t o = p.material;
        const PreparedMaterial *material = MaterialOf(mesh, mesh.parts[o]);
        // The sub-mesh still gets a glTF material, with its name but no textures.
        if (!material) continue;
        if (reached.insert(material).second)
            for (const std::string &line : material->lines)
                log.Line(line);
        const std::string &name = model.submeshes[o].material;
        // The order of these three calls sets the numbering of the pictures.
        materials[o].diffuse = embed(material->textures.diffuse, name);
        materials[o].normal = embed(material->textures.normal, name);
        materials[o].specular = embed(material->textures.specular, name);
        // Set only by a specular picture that was really embedded, so the extension is declared
        // exactly when a material below uses it.
        specular = specular || materials[o].specular >= 0;
    }

    // The binary chunk: positions, normals, texture coordinates, index values, then the pictures,
    // each part starting at a multiple of 4.
    const bool hasMesh = !primitives.empty();
    // Without primitives the vertices are left out as well, and the model is an empty scene.
    const uint64_t vertexCount = hasMesh ? vertices.size() : 0;
    const std::vector<float> normals = hasMesh ? VertexNormals(vertices, triangles) : std::vector<float>{};
    // Positions and normals take 12 bytes a vertex, texture coordinates 8. For 100 vertices the
    // normals start at 1200, the texture coordinates at 2400 and the indices at 3200; 50 triangles
    // then end the mesh data at 3800.
    const uint64_t positionsAt = 0, normalsAt = positionsAt + vertexCount * 12, texcoordsAt = normalsAt + vertexCount * 12;
    const uint64_t indicesAt = texcoordsAt + vertexCount * 8;
    uint64_t binLength = indicesAt + uint64_t{triangles.size()} * 4 * (hasMesh ? 1 : 0);
    std::vector<uint64_t> pictureAt;
    for (const auto &png : pictures.png) {
        pictureAt.push_back(binLength);
        // Padding the running length aligns the next picture. A PNG of 1001 bytes at 3800 ends at
        // 4801, so the next one starts at 4804.
        binLength = Padded(binLength + png.size());
    }

    JsonWriter json;
    json.BeginObject();
    json.Key("asset").BeginObject().Key("version").String("2.0").Key("generator").String("Irvane").EndObject();
    // glTF requires each extension a model uses to be listed here.
    if (specular) json.Key("extensionsUsed").BeginArray().String("KHR_materials_specular").EndArray();
    json.Key("scene").Integer(0);
    json.Key("scenes").BeginArray().BeginObject();
    if (hasMesh) json.Key("nodes").BeginArray().Integer(0).EndArray();
    json.EndObject().EndArray();
    if (hasMesh) {
        const std::string &name = df.items[index].name;
        json.Key("nodes").BeginArray().BeginObject().Key("name").String(name).Key("mesh").Integer(0).EndObject().EndArray();
        json.Key("meshes").BeginArray().BeginObject().Key("name").String(name).Key("primitives").BeginArray();
        for (size_t i = 0; i < primitives.size(); ++i) {
            json.BeginObject().Key("attributes").BeginObject();
            json.Key("POSITION").Integer(0).Key("NORMAL").Integer(1).Key("TEXCOORD_0").Integer(2).EndObject();
            // Accessors 0 to 2 are shared by all primitives, and each primitive adds one for its
            // indices. If sub-meshes 0 and 2 have triangles and 1 has none, sub-mesh 2 is
            // primitive 1, with accessor 4 and material 1.
            json.Key("indices").Integer(3 + i).Key("material").Integer(i).EndObject();
        }
        json.EndArray().EndObject().EndArray();

        float low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
        // The bounds cover every vertex, used by a triangle or not, because the accessor does. The
        // first vertex seeds them; starting from zero would stretch the box to the origin.
        for (size_t v = 0; v < vertices.size(); ++v) {
            const float p[3] = {Finite(vertices[v].x), Finite(vertices[v].y), Finite(vertices[v].z)};
            for (int k = 0; k < 3; ++k) {
                low[k] = v == 0 ? p[k] : std::min(low[k], p[k]);
                high[k] = v == 0 ? p[k] : std::max(high[k], p[k]);
            }
        }
        json.Key("accessors").BeginArray();
        // The bounds as the doubles the stored floats are, so that a reader comparing them with
        // the data finds them equal.
        json.BeginObject().Key("bufferView").Integer(0).Key("componentType").Integer(kFloat);
        json.Key("count").Integer(vertexCount).Key("type").String("VEC3");
        json.Key("min").BeginArray().Number(low[0]).Number(low[1]).Number(low[2]).EndArray();
        json.Key("max").BeginArray().Number(high[0]).Number(high[1]).Number(high[2]).EndArray().EndObject();
        json.BeginObject().Key("bufferView").Integer(1).Key("componentType").Integer(kFloat);
        json.Key("count").Integer(vertexCount).Key("type").String("VEC3").EndObject();
        json.BeginObject().Key("bufferView").Integer(2).Key("componentType").Integer(kFloat);
        json.Key("count").Integer(vertexCount).Key("type").String("VEC2").EndObject();
        for (const Primitive &p : primitives) {
            // All index accessors share view 3 and differ in their offset, 4 bytes an index value:
            // firstIndex 6 gives byte 24.
            json.BeginObject().Key("bufferView").Integer(3).Key("byteOffset").Integer(p.firstIndex * 4);
            json.Key("componentType").Integer(kUnsignedInt).Key("count").Integer(p.count);
            json.Key("type").String("SCALAR").EndObject();
        }
        json.EndArray();

        json.Key("materials").BeginArray();
        for (const Primitive &p : primitives) {
            // Looked up by sub-mesh number, while the material's place in the JSON array is the
            // primitive's number.
            const MaterialTextures &m = materials[p.material];
            json.BeginObject().Key("name").String(model.submeshes[p.material].material);
            json.Key("pbrMetallicRoughness").BeginObject();
            if (m.diffuse >= 0) json.Key("baseColorTexture").BeginObject().Key("index").Integer(static_cast<uint64_t>(m.diffuse)).EndObject();
            // Written out because glTF takes a missing metallicFactor as 1, fully metallic.
            json.Key("metallicFactor").Integer(0).EndObject();
            if (m.normal >= 0) json.Key("normalTexture").BeginObject().Key("index").Integer(static_cast<uint64_t>(m.normal)).EndObject();
            if (m.specular >= 0) {
                json.Key("extensions").BeginObject().Key("KHR_materials_specular").BeginObject();
                json.Key("specularColorTexture").BeginObject().Key("index").Integer(static_cast<uint64_t>(m.specular));
                json.EndObject().EndObject().EndObject();
            }
            json.EndObject();
        }
        json.EndArray();
    }
    if (!pictures.items.empty()) {
        json.Key("samplers").BeginArray().BeginObject().Key("magFilter").Integer(kLinear);
        json.Key("minFilter").Integer(kLinearMipmapLinear).Key("wrapS").Integer(kRepeat).Key("wrapT").Integer(kRepeat);
        json.EndObject().EndArray();
        json.Key("images").BeginArray();
        // The mesh's four views come first, so picture i lies in view 4 + i.
        const uint64_t firstView = hasMesh ? 4 : 0;
        for (size_t i = 0; i < pictures.items.size(); ++i) {
            json.BeginObject().Key("name").String(df.items[static_cast<size_t>(pictures.items[i])].name);
            json.Key("mimeType").String("image/png").Key("bufferView").Integer(firstView + i).EndObject();
        }
        json.EndArray();
        json.Key("textures").BeginArray();
        for (size_t i = 0; i < pictures.items.size(); ++i)
            json.BeginObject().Key("sampler").Integer(0).Key("source").Integer(i).EndObject();
        json.EndArray();
    }
    // glTF allows no buffer of zero length, so an empty model has neither a buffer nor a binary
    // chunk.
    if (binLength > 0) {
        json.Key("buffers").BeginArray().BeginObject().Key("byteLength").Integer(binLength).EndObject().EndArray();
        json.Key("bufferViews").BeginArray();
        auto view = [&](uint64_t at, uint64_t length, int target) {
            json.BeginObject().Key("buffer").Integer(0).Key("byteOffset").Integer(at).Key("byteLength").Integer(length);
            // A target of 0 stands for a picture, whose view holds neither vertices nor indices
            // and so names no target.
            if (target != 0) json.Key("target").Integer(static_cast<uint64_t>(target));
            json.EndObject();
        };
        // The order of these calls gives the views the numbers 0 to 3 that the accessors use.
        if (hasMesh) {
            view(positionsAt, vertexCount * 12, kArrayBuffer);
            view(normalsAt, vertexCount * 12, kArrayBuffer);
            view(texcoordsAt, vertexCount * 8, kArrayBuffer);
            view(indicesAt, uint64_t{triangles.size()} * 4, kElementArrayBuffer);
        }
        // The view's length is the PNG's own size, without the padding that follows it.
        for (size_t i = 0; i < pictures.png.size(); ++i)
            view(pictureAt[i], pictures.png[i].size(), 0);
        json.EndArray();
    }
    json.EndObject();

    std::string text = json.Text();
    // The JSON chunk must end on a multiple of 4, and trailing spaces leave the JSON valid. Its
    // stored length includes them.
    text.resize(Padded(text.size()), ' ');
    const uint64_t total = kGlbHeader + kChunkHeader + text.size() + (binLength > 0 ? kChunkHeader + binLength : 0);
    // The lengths in the file are 32-bit fields. Checking the total before Open means no file is
    // created, and it also covers the narrowing casts below, as both chunk lengths are smaller
    // than the total.
    if (total > std::numeric_limits<uint32_t>::max()) {
        log.Refuse(Refusal::Budget, "The model " + fileName + " would take " + Decimal(static_cast<int64_t>(total)) +
                                        " bytes, more than a binary glTF file can hold; nothing written.");
        return false;
    }

    auto &&file = out.Open(fileName);
    file.U32(kGlbMagic);
    file.U32(kGlbVersion);
    file.U32(static_cast<uint32_t>(total));
    file.U32(static_cast<uint32_t>(text.size()));
    file.U32(kChunkJson);
    file.Write(text.data(), text.size());
    // From here the blocks must follow the order and sizes of the offsets computed above, since
    // the JSON already names them.
    if (binLength > 0) {
        file.U32(static_cast<uint32_t>(binLength));
        file.U32(kChunkBin);
        if (hasMesh) {
            // One buffer serves each block in turn; clearing it keeps its memory.
            std::vector<uint8_t> part;
            part.reserve(static_cast<size_t>(vertexCount * 12));
            // Appends the float's bits lowest byte first, the order glTF requires, whatever the
            // byte order of the machine.
            auto putFloat = [&](float v) {
                uint32_t bits = 0;
                std::memcpy(&bits, &v, 4);
                for (int k = 0; k < 4; ++k)
                    part.push_back(static_cast<uint8_t>(bits >> (8 * k)));
            };
            for (const MeshVertex &v : vertices) {
                putFloat(Finite(v.x));
                putFloat(Finite(v.y));
                putFloat(Finite(v.z));
            }
            file.Write(part.data(), part.size());
            part.clear();
            for (const float n : normals)
                putFloat(n);
            file.Write(part.data(), part.size());
            part.clear();
            // glTF's texture coordinates count v from the top row of the picture, which is the
            // first stored row in the PNG; the OBJ's count it from the TGA's bottom row, which is
            // that same row: the values go over as they are.
            for (const MeshVertex &v : vertices) {
                putFloat(Finite(v.u));
                putFloat(Finite(v.v));
            }
            file.Write(part.data(), part.size());
            part.clear();
            // The triangles of all parts go out as one run, which the primitives' index accessors
            // divide among themselves.
            for (const uint32_t value : triangles)
                for (int k = 0; k < 4; ++k)
                    part.push_back(static_cast<uint8_t>(value >> (8 * k)));
            file.Write(part.data(), part.size());
        }
        for (const auto &png : pictures.png) {
            file.Write(png.data(), png.size());
            // The same padding that was counted into binLength, so each picture lands at its
            // planned offset and the chunk ends aligned.
            file.Zeros(Padded(png.size()) - png.size());
        }
    }
    file.Close();
    return allEmbedded;
}

// The template's body is in this source file, so other sources can link only to the output types
// instantiated here; a new type needs its own line.
template bool WriteMeshGlb(const binfile &, size_t, const ByteSource &, const PreparedMesh &, OutputFolder &,
                           Diagnostics &);
template bool WriteMeshGlb(const binfile &, size_t, const ByteSource &, const PreparedMesh &, MemoryOutputs &,
                           Diagnostics &);

} // namespace irvane
