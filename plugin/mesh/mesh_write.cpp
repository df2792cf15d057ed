// Writing a read mesh as NAME.obj and NAME.mtl, and following each material to its textures.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <type_traits>
#include <unordered_map>

#include "formats/mesh_format.h"
#include "io/file_stream.h"
#include "io/output_run.h"
#include "mesh/mesh.h"
#include "texture/output_keys.h"
#include "texture/png_encode.h"
#include "texture/texture.h"
#include "texture/texture_header.h"
#include "texture/tga.h"

namespace irvane {
namespace {

// Lines of text gathered in a buffer and handed to the output in large pieces. Writer is a
// FileWriter or a MemoryWriter.
template <class Writer> class TextOut {
public:
    explicit TextOut(Writer &file) : file_(file) {}
    TextOut &operator<<(std::string_view text) {
        Reserve(text.size());
        if (text.size() > sizeof buf_) {
            file_.Write(text.data(), text.size());
        } else {
            std::memcpy(buf_ + len_, text.data(), text.size());
            len_ += text.size();
        }
        return *this;
    }
    TextOut &operator<<(uint64_t value) {
        Reserve(20);
        len_ = static_cast<size_t>(std::to_chars(buf_ + len_, buf_ + sizeof buf_, value).ptr - buf_);
        return *this;
    }
    TextOut &operator<<(float value) {
        Reserve(kObjNumberMax);
        len_ += FormatObjNumber(value, buf_ + len_);
        return *this;
    }
    void Close() {
        Flush();
        file_.Close();
    }

private:
    void Reserve(size_t n) {
        if (len_ + n > sizeof buf_) Flush();
    }
    void Flush() {
        file_.Write(buf_, len_);
        len_ = 0;
    }

    Writer &file_;
    char buf_[1 << 16];
    size_t len_ = 0;
};

constexpr std::string_view kEol = "\r\n";

// A name from the datafile inside a line of text: control bytes would end the line early and
// let the rest of the name pass for lines of its own.
std::string LineText(std::string_view name) {
    std::string text(name);
    for (char &c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
    return text;
}

// The TGA file's length for a texture: the header, the grey palette for grey ones, then 4 bytes
// per pixel decoded from DXT or 1 byte per grey pixel.
constexpr uint64_t kTgaHeader = 18, kTgaPalette = 768;

// Called only for sides a TGA file holds, so that it fits 64 bits.
uint64_t TgaBytes(const TextureHeader &texture) {
    const uint64_t pixels = uint64_t{texture.width} * texture.height;
    return TgaPixelFormat(texture.formatcode) == DdsPixelFormat::Grey ? kTgaHeader + kTgaPalette + pixels
                                                                      : kTgaHeader + 4 * pixels;
}

// The textures of one export: each material's chain followed once, each texture converted once
// (a texture that several maps or materials name is written the first time and its result kept),
// and all of them together within the export's budget. The chain is read through one cursor over
// the datafile's bytes.
template <class Outputs> class TextureExport {
public:
    TextureExport(const binfile &df, const ByteSource &bytes, Outputs &out, Diagnostics &log, bool png)
        : df_(df), bytes_(bytes), out_(out), log_(log), in_(bytes), budget_(PictureBudget(bytes.Size())), png_(png) {}

    const MaterialTextures &Of(int32_t material) {
        auto found = materials_.find(material);
        if (found == materials_.end()) found = materials_.emplace(material, TexturesOfMaterial(df_, material, in_, log_)).first;
        return found->second;
    }

    void Convert(int32_t texture, const std::string &material) {
        if (converted_.contains(texture)) return;
        const auto index = static_cast<size_t>(texture);
        bool written = Output(texture, TgaFileName(df_, index), "TGA", material);
        if (png_) written = Output(texture, PngFileName(df_, index), "PNG", material) && written;
        converted_.emplace(texture, written);
    }

    bool AllWritten() const { return allWritten_; }

private:
    // One file of the texture, in the form `form`.
    bool Output(int32_t texture, const std::string &fileName, const char *form, const std::string &material) {
        const auto index = static_cast<size_t>(texture);
        // A texture that an earlier mesh of this run converted is one output, already written.
        const std::string key = DatafileItemKey(texture, form);
        if (RunWroteOutput(out_, fileName, key)) return true;
        OwnerScope<Outputs> owner(out_, key);
        const bool tga = form == std::string_view("TGA");
        std::optional<uint64_t> bytes = Budgeted(texture, tga);
        const bool written = bytes && (tga ? ConvertTextureToTga(df_, index, bytes_, out_, log_)
                                           : ConvertTextureToPng(df_, index, bytes_, out_, log_));
        if (written) spent_ += *bytes;
        if (!written) {
            log_.Line("! " + fileName + ", which the material " + material + " names, is not written.");
            allWritten_ = false;
        }
        return written;
    }

    // What the texture's file takes of the budget (the TGA file's length, or the pixels a PNG
    // file is encoded from) when it fits in what is left; nothing (after a "! " line) when not.
    std::optional<uint64_t> Budgeted(int32_t texture, bool tga) {
        const binentry &item = df_.items[static_cast<size_t>(texture)];
        const std::optional<TextureHeader> head = ReadTextureHead(in_, item, ShortTexture::Quiet, log_);
        // A texture without a whole header is refused by its conversion, which says so.
        if (!head) return 0;
        const TextureHeader &header = *head;
        // So is one whose size no TGA or PNG file is written of: nothing of it is held.
        if (header.width == 0 || header.height == 0) return 0;
        if (tga && (header.width > kTgaMostPixels || header.height > kTgaMostPixels)) return 0;
        if (!tga && !PngEncodable(header.width, header.height)) return 0;
        const uint64_t bytes = tga ? TgaBytes(header) : PngPixelBytes(header);
        if (bytes > budget_ - spent_) {
            log_.Refuse(Refusal::Budget,
                        "The texture " + item.name + " (" + Decimal(header.width) + "x" + Decimal(header.height) +
                            ") would take " + (tga ? "a TGA file of " : "for its PNG file ") +
                            Decimal(static_cast<int64_t>(bytes)) + " bytes, and this export may write only " +
                            Decimal(static_cast<int64_t>(budget_ - spent_)) + " more (its " +
                            (tga ? "TGA files" : "pictures") +
                            " are held to 64 times the datafile's size, or 256 MiB when that is more).");
            return std::nullopt;
        }
        return bytes;
    }

    const binfile &df_;
    const ByteSource &bytes_;
    Outputs &out_;
    Diagnostics &log_;
    FileReader in_;
    std::unordered_map<int32_t, MaterialTextures> materials_;
    std::unordered_map<int32_t, bool> converted_;
    uint64_t budget_ = 0, spent_ = 0;
    bool png_ = false;
    bool allWritten_ = true;
};

template <class Writer>
void WriteFaces(TextOut<Writer> &obj, const MeshModel &model, const simplemesh &sub, uint64_t object,
                Diagnostics &log) {
    const auto &indices = model.mesh.indices;
    const uint64_t vertexCount = model.mesh.vertices.size();
    uint64_t outside = 0;
    for (uint64_t m = 0; m < sub.trianglecount; ++m) {
        uint64_t p = sub.firstindex + 3 * m;
        if (p > model.indexlength)
            log.Line("!! " + Decimal(static_cast<int64_t>(p)) + " > " + Decimal(model.indexlength));
        // Positions only grow, so no later triangle of the group lies inside the array either.
        if (p + 2 >= indices.size()) {
            log.Line("- " + Decimal(static_cast<int64_t>(sub.trianglecount - m)) + " triangles of object " +
                     Decimal(static_cast<int64_t>(object)) + " lie past the index array and are left out.");
            break;
        }
        uint64_t a = indices[p], b = indices[p + 1], c = indices[p + 2];
        if (a >= vertexCount || b >= vertexCount || c >= vertexCount) {
            ++outside;
            continue;
        }
        ++a, ++b, ++c;
        obj << "f " << a << "/" << a << " " << b << "/" << b << " " << c << "/" << c << "  " << kEol;
    }
    if (outside > 0)
        log.Line("- " + Decimal(static_cast<int64_t>(outside)) + " triangles of object " +
                 Decimal(static_cast<int64_t>(object)) + " name vertices past the " +
                 Decimal(static_cast<int64_t>(vertexCount)) + " of the mesh and are left out.");
}

std::string BaseName(const binfile &df, size_t index) { return MeshOutputBase(df, index); }

// The material library's text, with each material's textures converted as it is reached.
template <class Outputs, class Writer>
void MaterialLines(TextOut<Writer> &mtl, const MeshModel &model, TextureExport<Outputs> &textures, const binfile &df,
                   Diagnostics &log) {
    mtl << "# material library exported by Irvane" << kEol << kEol;
    for (const simplemesh &sub : model.submeshes) {
        mtl << "newmtl " << LineText(sub.material) << kEol;
        mtl << "Ka 1.000000 1.000000 1.000000" << kEol;
        mtl << "Kd 1.000000 1.000000 1.000000" << kEol;
        mtl << "Ks 0.000000 0.000000 0.000000" << kEol;
        mtl << "Ns 0.000000" << kEol;
        // A slot past the reference list resolves like a reference that names no item.
        int32_t material = sub.refslot < model.refitems.size() ? model.refitems[sub.refslot] : -1;
        if (material < 0) {
            log.Line("Could not find texture reference.");
        } else {
            const MaterialTextures &found = textures.Of(material);
            const std::pair<const char *, int32_t> maps[] = {
                {"map_Kd ", found.diffuse}, {"map_Ks ", found.specular}, {"map_Kn ", found.normal}};
            for (const auto &[keyword, texture] : maps)
                if (texture >= 0) mtl << keyword << LineText(TgaFileName(df, static_cast<size_t>(texture))) << kEol;
            for (int32_t texture : {found.diffuse, found.normal, found.specular})
                if (texture >= 0) textures.Convert(texture, sub.material);
        }
        mtl << kEol;
    }
}

} // namespace

std::string MeshOutputBase(const binfile &df, size_t index) { return LineText(ItemOutputName(df, index)); }

uint64_t TrianglesInside(const MeshModel &model, const simplemesh &sub) {
    // Triangle m lies inside while firstindex + 3m + 2 is below the count of index values.
    const uint64_t values = model.mesh.indices.size(), first = sub.firstindex;
    return values < first + 3 ? 0 : std::min<uint64_t>(sub.trianglecount, (values - first) / 3);
}

uint64_t ObjBytesBound(const MeshModel &model, const std::string &itemName) {
    // The longest lines: a number of kObjNumberMax bytes each, index values of 5 digits, counts of
    // 20; two bytes ending each line.
    constexpr uint64_t kVertexLines = (2 + 3 * (kObjNumberMax + 1) + 2) + (3 + 2 * (kObjNumberMax + 1) + 2);
    constexpr uint64_t kFaceLine = 2 + 3 * (5 + 1 + 5 + 1) + 1 + 2;
    constexpr uint64_t kGroupLines = 128;
    uint64_t bytes = 256 + 2 * itemName.size() + kVertexLines * model.mesh.vertices.size();
    // Many sub-meshes over one large index array can pass 64 bits; the sum stays at the top.
    for (const simplemesh &sub : model.submeshes) {
        const uint64_t group =
            kGroupLines + itemName.size() + sub.material.size() + kFaceLine * TrianglesInside(model, sub);
        bytes = group > UINT64_MAX - bytes ? UINT64_MAX : bytes + group;
    }
    return bytes;
}

template <class Outputs>
void WriteMeshObj(const binfile &df, size_t index, const MeshModel &model, Outputs &out, Diagnostics &log) {
    const std::string groupName = LineText(df.items[index].name);
    const auto &vertices = model.mesh.vertices;
    auto &&file = out.Open(BaseName(df, index) + ".obj");
    TextOut obj(file);
    obj << "# Wavefront model exported by Irvane" << kEol;
    obj << "mtllib " << BaseName(df, index) << ".mtl" << kEol << kEol;
    for (const auto &v : vertices)
        obj << "v " << v.x << " " << v.y << " " << v.z << kEol;
    obj << "# " << uint64_t{vertices.size()} << " vertices" << kEol << kEol;
    for (const auto &v : vertices)
        obj << "vt " << v.u << " " << v.v << kEol;
    obj << "# " << uint64_t{vertices.size()} << " texture coordinates" << kEol << kEol;
    for (size_t o = 0; o < model.submeshes.size(); ++o) {
        const simplemesh &sub = model.submeshes[o];
        log.Line("Writing object " + Decimal(static_cast<int64_t>(o)));
        obj << "g " << groupName << "_" << uint64_t{o} << kEol;
        obj << "usemtl " << LineText(sub.material) << kEol;
        obj << "s " << uint64_t{o} << kEol;
        WriteFaces(obj, model, sub, o, log);
        obj << "# " << uint64_t{sub.trianglecount} << " triangles in group" << kEol << kEol;
    }
    obj.Close();
}

template <class Outputs>
bool WriteMeshMtl(const binfile &df, size_t index, const ByteSource &bytes, const MeshModel &model, Outputs &out,
                  Diagnostics &log, bool png) {
    TextureExport<Outputs> textures(df, bytes, out, log, png);
    const std::string name = BaseName(df, index) + ".mtl";
    if constexpr (std::is_same_v<Outputs, MemoryOutputs>) {
        // Memory keeps one output at a time, and the textures are outputs too: the library's text
        // is gathered first and becomes the output once they are written, as a file would be
        // renamed into place only then.
        MemoryWriter text;
        TextOut mtl(text);
        MaterialLines(mtl, model, textures, df, log);
        mtl.Close();
        MemoryWriter &file = out.Open(name);
        file.Write(text.Bytes().data(), text.Bytes().size());
        file.Close();
    } else {
        // The file is claimed before any texture is converted, as the run asks about it first.
        auto &&file = out.Open(name);
        TextOut mtl(file);
        MaterialLines(mtl, model, textures, df, log);
        mtl.Close();
    }
    return textures.AllWritten();
}

template <class Outputs>
bool ExportMesh(const binfile &df, size_t index, const ByteSource &bytes, Outputs &out, Diagnostics &log,
                AlsoWrite also) {
    MeshModel model;
    if (!ReadMesh(df, index, bytes, model, log)) return false;
    // The OBJ file is the largest of the outputs; the glTF's geometry takes less of each face.
    const uint64_t objBytes = ObjBytesBound(model, df.items[index].name), budget = MeshBudget(bytes.Size());
    if (objBytes > budget) {
        log.Line("! The mesh " + df.items[index].name + " would take an OBJ file of up to " +
                 Decimal(static_cast<int64_t>(std::min<uint64_t>(objBytes, INT64_MAX))) +
                 " bytes, and one mesh may write only " + Decimal(static_cast<int64_t>(budget)) +
                 " (64 times the datafile's size, or 256 MiB when that is more); nothing written.");
        return false;
    }
    WriteMeshObj(df, index, model, out, log);
    bool done = WriteMeshMtl(df, index, bytes, model, out, log, also.png);
    if (also.gltf) done = WriteMeshGlb(df, index, bytes, model, out, log) && done;
    return done;
}

template void WriteMeshObj(const binfile &, size_t, const MeshModel &, OutputFolder &, Diagnostics &);
template void WriteMeshObj(const binfile &, size_t, const MeshModel &, MemoryOutputs &, Diagnostics &);
template bool WriteMeshMtl(const binfile &, size_t, const ByteSource &, const MeshModel &, OutputFolder &,
                           Diagnostics &, bool);
template bool WriteMeshMtl(const binfile &, size_t, const ByteSource &, const MeshModel &, MemoryOutputs &,
                           Diagnostics &, bool);
template bool ExportMesh(const binfile &, size_t, const ByteSource &, OutputFolder &, Diagnostics &, AlsoWrite);
template bool ExportMesh(const binfile &, size_t, const ByteSource &, MemoryOutputs &, Diagnostics &, AlsoWrite);

} // namespace irvane
