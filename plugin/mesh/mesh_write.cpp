// Writing a read mesh as NAME.obj and NAME.mtl, and following each material to its textures.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <type_traits>
#include <unordered_set>
#include <utility>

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

// The textures of one export: each material's chain as prepared, its lines logged when the
// library first reaches it, each texture converted once (a texture that several maps or
// materials name is written the first time and its result kept) and all of them together within
// the export's budget.
template <class Outputs> class TextureExport {
public:
    TextureExport(const binfile &df, const ByteSource &bytes, Outputs &out, Diagnostics &log, bool png)
        : df_(df), bytes_(bytes), out_(out), log_(log), in_(bytes), converted_(PictureBudget(bytes.Size())), png_(png) {
    }

    const MaterialTextures &Of(const PreparedMaterial &material) {
        if (reached_.insert(&material).second)
            for (const std::string &line : material.lines)
                log_.Line(line);
        return material.textures;
    }

    void Convert(int32_t texture, const std::string &material) {
        const auto index = static_cast<size_t>(texture);
        converted_.Get(texture, [&](uint64_t left) {
            uint64_t spent = 0;
            bool written = Output(texture, TgaFileName(df_, index), "TGA", material, left, spent);
            if (png_) written = Output(texture, PngFileName(df_, index), "PNG", material, left, spent) && written;
            return std::pair{written, spent};
        });
    }

    bool AllWritten() const { return allWritten_; }

private:
    // One file of the texture, in the form `form`, what it takes added to `spent` of `left`.
    bool Output(int32_t texture, const std::string &fileName, const char *form, const std::string &material,
                uint64_t left, uint64_t &spent) {
        const auto index = static_cast<size_t>(texture);
        // A texture that an earlier mesh of this run converted is one output, already written.
        const std::string key = DatafileItemKey(texture, form);
        if (RunWroteOutput(out_, fileName, key)) return true;
        OwnerScope<Outputs> owner(out_, key);
        const bool tga = form == std::string_view("TGA");
        std::optional<uint64_t> bytes = Budgeted(texture, tga, left - spent);
        const bool written = bytes && (tga ? ConvertTextureToTga(df_, index, bytes_, out_, log_)
                                           : ConvertTextureToPng(df_, index, bytes_, out_, log_));
        if (written) spent += *bytes;
        if (!written) {
            log_.Line("! " + fileName + ", which the material " + material + " names, is not written.");
            allWritten_ = false;
        }
        return written;
    }

    // What the texture's file takes of the budget (the TGA file's length, or the pixels a PNG
    // file is encoded from) when it fits in `left`; nothing (after a "! " line) when not.
    std::optional<uint64_t> Budgeted(int32_t texture, bool tga, uint64_t left) {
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
        if (bytes > left) {
            log_.Refuse(Refusal::Budget,
                        "The texture " + item.name + " (" + Decimal(header.width) + "x" + Decimal(header.height) +
                            ") would take " + (tga ? "a TGA file of " : "for its PNG file ") +
                            Decimal(static_cast<int64_t>(bytes)) + " bytes, and this export may write only " +
                            Decimal(static_cast<int64_t>(left)) + " more (its " + (tga ? "TGA files" : "pictures") +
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
    std::unordered_set<const PreparedMaterial *> reached_;
    TexturesOnce<bool> converted_;
    bool png_ = false;
    bool allWritten_ = true;
};

// The faces of part `o`, and the lines of what it leaves out.
template <class Writer> void WriteFaces(TextOut<Writer> &obj, const PreparedMesh &mesh, size_t o, Diagnostics &log) {
    const PreparedPart &part = mesh.parts[o];
    for (uint64_t t = part.firstTriangle; t < part.firstTriangle + part.triangleCount; ++t) {
        const uint64_t a = uint64_t{mesh.triangles[3 * t]} + 1, b = uint64_t{mesh.triangles[3 * t + 1]} + 1,
                       c = uint64_t{mesh.triangles[3 * t + 2]} + 1;
        obj << "f " << a << "/" << a << " " << b << "/" << b << " " << c << "/" << c << "  " << kEol;
    }
    const uint64_t object = o;
    if (part.pastArray > 0) {
        if (part.pastAt > mesh.model.indexlength)
            log.Line("!! " + Decimal(static_cast<int64_t>(part.pastAt)) + " > " + Decimal(mesh.model.indexlength));
        log.Line("- " + Decimal(static_cast<int64_t>(part.pastArray)) + " triangles of object " +
                 Decimal(static_cast<int64_t>(object)) + " lie past the index array and are left out.");
    }
    if (part.outside > 0)
        log.Line("- " + Decimal(static_cast<int64_t>(part.outside)) + " triangles of object " +
                 Decimal(static_cast<int64_t>(object)) + " name vertices past the " +
                 Decimal(static_cast<int64_t>(mesh.model.mesh.vertices.size())) + " of the mesh and are left out.");
}

std::string BaseName(const binfile &df, size_t index) { return MeshOutputBase(df, index); }

// The material library's text, with each material's textures converted as it is reached.
template <class Outputs, class Writer>
void MaterialLines(TextOut<Writer> &mtl, const PreparedMesh &mesh, TextureExport<Outputs> &textures, const binfile &df,
                   Diagnostics &log) {
    mtl << "# material library exported by Irvane" << kEol << kEol;
    for (size_t o = 0; o < mesh.parts.size(); ++o) {
        const simplemesh &sub = mesh.model.submeshes[o];
        mtl << "newmtl " << LineText(sub.material) << kEol;
        mtl << "Ka 1.000000 1.000000 1.000000" << kEol;
        mtl << "Kd 1.000000 1.000000 1.000000" << kEol;
        mtl << "Ks 0.000000 0.000000 0.000000" << kEol;
        mtl << "Ns 0.000000" << kEol;
        const PreparedMaterial *material = MaterialOf(mesh, mesh.parts[o]);
        if (!material) {
            log.Line("Could not find texture reference.");
        } else {
            const MaterialTextures &found = textures.Of(*material);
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
void WriteMeshObj(const binfile &df, size_t index, const PreparedMesh &mesh, Outputs &out, Diagnostics &log) {
    const MeshModel &model = mesh.model;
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
        WriteFaces(obj, mesh, o, log);
        obj << "# " << uint64_t{sub.trianglecount} << " triangles in group" << kEol << kEol;
    }
    obj.Close();
}

template <class Outputs>
bool WriteMeshMtl(const binfile &df, size_t index, const ByteSource &bytes, const PreparedMesh &mesh, Outputs &out,
                  Diagnostics &log, bool png) {
    TextureExport<Outputs> textures(df, bytes, out, log, png);
    const std::string name = BaseName(df, index) + ".mtl";
    if constexpr (std::is_same_v<Outputs, MemoryOutputs>) {
        // Memory keeps one output at a time, and the textures are outputs too: the library's text
        // is gathered first and becomes the output once they are written, as a file would be
        // renamed into place only then.
        MemoryWriter text;
        TextOut mtl(text);
        MaterialLines(mtl, mesh, textures, df, log);
        mtl.Close();
        MemoryWriter &file = out.Open(name);
        file.Write(text.Bytes().data(), text.Bytes().size());
        file.Close();
    } else {
        // The file is claimed before any texture is converted, as the run asks about it first.
        auto &&file = out.Open(name);
        TextOut mtl(file);
        MaterialLines(mtl, mesh, textures, df, log);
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
    const PreparedMesh mesh = PrepareMesh(df, bytes, std::move(model));
    WriteMeshObj(df, index, mesh, out, log);
    bool done = WriteMeshMtl(df, index, bytes, mesh, out, log, also.png);
    if (also.gltf) done = WriteMeshGlb(df, index, bytes, mesh, out, log) && done;
    return done;
}

template void WriteMeshObj(const binfile &, size_t, const PreparedMesh &, OutputFolder &, Diagnostics &);
template void WriteMeshObj(const binfile &, size_t, const PreparedMesh &, MemoryOutputs &, Diagnostics &);
template bool WriteMeshMtl(const binfile &, size_t, const ByteSource &, const PreparedMesh &, OutputFolder &,
                           Diagnostics &, bool);
template bool WriteMeshMtl(const binfile &, size_t, const ByteSource &, const PreparedMesh &, MemoryOutputs &,
                           Diagnostics &, bool);
template bool ExportMesh(const binfile &, size_t, const ByteSource &, OutputFolder &, Diagnostics &, AlsoWrite);
template bool ExportMesh(const binfile &, size_t, const ByteSource &, MemoryOutputs &, Diagnostics &, AlsoWrite);

} // namespace irvane
