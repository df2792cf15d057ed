// Datafile handles of the contract's extension: each holds its own listing, its open file, its
// log, its run and its last error, over the same engine functions as the classic exports; and
// an item's texture or mesh read into memory for a preview.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "datafile/datafile_ops.h"
#include "datafile/resource_types.h"
#include "engine/byte_source.h"
#include "io/file_stream.h"
#include "io/output_run.h"
#include "mesh/mesh.h"
#include "session/handle_base.h"
#include "session/handle_datafile.h"
#include "texture/texture.h"
#include "texture/pixel_format.h"
#include "texture/texture_header.h"
#include "vorlen_plugin.h"

namespace {

using irvane::BadCall;
using irvane::binentry;
using irvane::binfile;
using irvane::Decimal;
using irvane::HandleBase;
using irvane::HandleCall;

// The preview and everything it points to, in one allocation the plug-in frees.
struct PreviewStore : VorlenPreview {
    PreviewStore() : VorlenPreview{} { formatName = ""; }
    std::vector<uint8_t> pixels; // a texture's level
    std::vector<float> positions, texcoords;
    std::vector<uint32_t> triangles;
    std::vector<std::string> materials;
    std::vector<VorlenMeshPart> parts;
    std::vector<std::vector<uint8_t>> imagePixels;
    std::vector<VorlenImage> images;
    std::string format;
};

int32_t CountOf(const VorlenDatafile &d) {
    return static_cast<int32_t>(std::min<size_t>(d.df.items.size(), std::numeric_limits<int32_t>::max()));
}

VorlenStatus CheckItem(VorlenDatafile &d, int32_t index) {
    if (!d.source) return BadCall(d, "The datafile is not open.");
    if (index < 0 || index >= CountOf(d))
        return BadCall(d, "No item " + std::to_string(index) + " in the datafile, which has " +
                              std::to_string(CountOf(d)) + ".");
    return VorlenOk;
}

VorlenDatafile &Of(HandleBase &h) { return static_cast<VorlenDatafile &>(h); }

// Mip level `level` of texture item `index` as RGBA rows from the top, the pixels of its PNG
// file for the top level, within what is left of `budget`; none (after a line) when it has no
// whole header or does not fit. Pixel data the record lacks is blank, after a "- " line.
std::optional<std::vector<uint8_t>> LevelRgba(const binfile &df, size_t index, uint32_t level,
                                              const irvane::ByteSource &bytes, uint64_t &budget, uint32_t &width,
                                              uint32_t &height, irvane::Diagnostics &log) {
    const binentry &item = df.items[index];
    {
        irvane::FileReader in(bytes);
        const auto head = irvane::ReadTextureHead(in, item, irvane::ShortTexture::Quiet, log);
        // The top level always has a plan, its size saturated, so that the budget refuses it.
        const std::optional<irvane::LevelPlan> plan = !head        ? std::nullopt
                                                      : level == 0 ? irvane::PlanTopLevel(item, *head)
                                                                   : irvane::PlanLevel(item, *head, level);
        if (plan) {
            const uint64_t need = irvane::RgbaBytes(plan->width, plan->height);
            if (need > budget) {
                log.Line("! The texture " + item.name + " (" + Decimal(plan->width) + "x" + Decimal(plan->height) +
                         (level ? " at mip level " + Decimal(level) : std::string()) + ") would take " +
                         Decimal(static_cast<int64_t>(std::min<uint64_t>(need, std::numeric_limits<int64_t>::max()))) +
                         " bytes of pixels, and this preview may hold only " + Decimal(static_cast<int64_t>(budget)) +
                         " more.");
                return std::nullopt;
            }
            if (plan->presentBytes < plan->levelBytes)
                log.Line("- The pixel data of " + item.name + " holds " +
                         Decimal(static_cast<int64_t>(plan->presentBytes)) + " of the " +
                         Decimal(static_cast<int64_t>(plan->levelBytes)) + " bytes of mip level " + Decimal(level) +
                         "; the rest is shown blank.");
        }
    }
    std::optional<irvane::TextureImage> image =
        irvane::DecodeLevelRgba(df, index, bytes, level, irvane::ColourExpansion::Replicated, log);
    if (!image) return std::nullopt;
    std::vector<uint8_t> rgba = std::move(image->pixels);
    budget -= rgba.size();
    width = image->width;
    height = image->height;
    return rgba;
}

// The diffuse texture of material item `material`, through the chain the exports follow; -1
// when the chain breaks or leads to an item that is no texture.
int32_t DiffuseOf(const binfile &df, int32_t material, irvane::FileReader &in) {
    irvane::SilentDiagnostics quiet;
    const int32_t texture = irvane::TexturesOfMaterial(df, material, in, quiet).diffuse;
    if (texture < 0 || df.items[static_cast<size_t>(texture)].typeId != irvane::type_ids::TextureData) return -1;
    return texture;
}

VorlenStatus TexturePreview(VorlenDatafile &d, size_t index, int32_t level, PreviewStore &store) {
    irvane::FileReader in(*d.source);
    const auto head = irvane::ReadTextureHead(in, d.df.items[index], irvane::ShortTexture::Quiet, d.lines);
    // Below the top, only the levels the head states; a head too short to state any is logged
    // as the top level's decoding logs it.
    if (head && level > 0 && static_cast<uint32_t>(level) >= head->mipcount)
        return BadCall(d, "No mip level " + std::to_string(level) + " in " + d.df.items[index].name + ", which has " +
                              std::to_string(head->mipcount) + ".");
    uint64_t budget = irvane::PictureBudget(d.source->Size());
    uint32_t w = 0, h = 0;
    auto rgba = LevelRgba(d.df, index, static_cast<uint32_t>(level), *d.source, budget, w, h, d.lines);
    if (!rgba) return VorlenNotDone;
    store.pixels = std::move(*rgba);
    store.mipCount =
        head ? static_cast<int32_t>(std::min<uint32_t>(head->mipcount, std::numeric_limits<int32_t>::max())) : 0;
    store.format = irvane::FormatName(head ? head->formatcode : 0);
    store.formatName = store.format.c_str();
    store.kind = VorlenPreviewTexture;
    store.image = VorlenImage{static_cast<int32_t>(w), static_cast<int32_t>(h), store.pixels.data()};
    return VorlenOk;
}

VorlenStatus MeshPreview(VorlenDatafile &d, size_t index, PreviewStore &store) {
    irvane::MeshModel model;
    if (!irvane::ReadMesh(d.df, index, *d.source, model, d.lines)) return VorlenNotDone;
    const auto &vertices = model.mesh.vertices;
    const auto &indices = model.mesh.indices;
    if (vertices.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return BadCall(d, "The mesh has more vertices than a preview can count.");
    store.positions.reserve(vertices.size() * 3);
    store.texcoords.reserve(vertices.size() * 2);
    for (const irvane::MeshVertex &v : vertices) {
        store.positions.insert(store.positions.end(), {v.x, v.y, v.z});
        store.texcoords.insert(store.texcoords.end(), {v.u, v.v});
    }

    irvane::FileReader in(*d.source);
    uint64_t budget = irvane::PictureBudget(d.source->Size());
    std::unordered_map<int32_t, int32_t> imageOfTexture; // each texture decoded once
    std::unordered_map<int32_t, int32_t> textureOfMaterial;
    // Triangles as the OBJ file has them: those inside the index array and naming vertices of
    // the mesh, each sub-mesh one part.
    for (const irvane::simplemesh &sub : model.submeshes) {
        const size_t first = store.triangles.size() / 3;
        for (uint64_t m = 0; m < sub.trianglecount; ++m) {
            const uint64_t p = uint64_t{sub.firstindex} + 3 * m;
            if (p + 2 >= indices.size()) break;
            const uint32_t a = indices[p], b = indices[p + 1], c = indices[p + 2];
            if (a >= vertices.size() || b >= vertices.size() || c >= vertices.size()) continue;
            store.triangles.insert(store.triangles.end(), {a, b, c});
        }
        const int32_t material = sub.refslot < model.refitems.size() ? model.refitems[sub.refslot] : -1;
        int32_t image = -1;
        if (material >= 0) {
            auto known = textureOfMaterial.find(material);
            if (known == textureOfMaterial.end())
                known = textureOfMaterial.emplace(material, DiffuseOf(d.df, material, in)).first;
            const int32_t texture = known->second;
            if (texture >= 0) {
                auto decoded = imageOfTexture.find(texture);
                if (decoded == imageOfTexture.end()) {
                    uint32_t w = 0, h = 0;
                    auto rgba = LevelRgba(d.df, static_cast<size_t>(texture), 0, *d.source, budget, w, h, d.lines);
                    int32_t slot = -1;
                    if (rgba) {
                        slot = static_cast<int32_t>(store.imagePixels.size());
                        store.imagePixels.push_back(std::move(*rgba));
                        store.images.push_back(VorlenImage{static_cast<int32_t>(w), static_cast<int32_t>(h), nullptr});
                    }
                    decoded = imageOfTexture.emplace(texture, slot).first;
                }
                image = decoded->second;
            }
        }
        store.materials.push_back(sub.material);
        const size_t count = store.triangles.size() / 3 - first;
        store.parts.push_back(VorlenMeshPart{static_cast<int32_t>(first), static_cast<int32_t>(count), nullptr, image});
    }
    if (store.triangles.size() / 3 > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return BadCall(d, "The mesh has more triangles than a preview can count.");
    // Pointers only once every vector has its final size.
    for (size_t i = 0; i < store.parts.size(); ++i)
        store.parts[i].material = store.materials[i].c_str();
    for (size_t i = 0; i < store.images.size(); ++i)
        store.images[i].rgba = store.imagePixels[i].data();
    VorlenPreview &p = store;
    p.kind = VorlenPreviewMesh;
    p.vertexCount = static_cast<int32_t>(vertices.size());
    p.positions = store.positions.data();
    p.texcoords = vertices.empty() ? nullptr : store.texcoords.data();
    p.triangleCount = static_cast<int32_t>(store.triangles.size() / 3);
    p.triangles = store.triangles.data();
    p.partCount = static_cast<int32_t>(store.parts.size());
    p.parts = store.parts.data();
    p.imageCount = static_cast<int32_t>(store.images.size());
    p.images = store.images.data();
    return VorlenOk;
}

} // namespace

extern "C" {

VORLEN_EXPORT VorlenStatus VorlenDatafileOpen(const char *path, VorlenHandleLog log, void *user,
                                              VorlenDatafile **datafile) {
    if (!datafile) return VorlenBadCall;
    *datafile = nullptr;
    VorlenDatafile *d = nullptr;
    try {
        d = new VorlenDatafile(log, user);
    } catch (...) {
        return VorlenFailed;
    }
    *datafile = d;
    return HandleCall(d, [&](HandleBase &) -> VorlenStatus {
        if (!path || !*path) return BadCall(*d, "No datafile path given.");
        auto source = std::make_unique<irvane::FileSource>(path);
        if (!irvane::LoadDatafile(*source, path, d->df, d->lines, {}, false)) {
            d->df.items.clear();
            return VorlenNotDone;
        }
        d->run.NoteSource(source->Identity());
        d->source = std::move(source);
        return VorlenOk;
    });
}

VORLEN_EXPORT VorlenStatus VorlenDatafileCount(VorlenDatafile *datafile, int32_t *count) {
    return HandleCall(datafile, [&](HandleBase &h) -> VorlenStatus {
        if (!count) return BadCall(h, "No place for the count given.");
        *count = Of(h).source ? CountOf(Of(h)) : 0;
        return VorlenOk;
    });
}

VORLEN_EXPORT VorlenStatus VorlenDatafileItem(VorlenDatafile *datafile, int32_t index, VorlenItem *item) {
    return HandleCall(datafile, [&](HandleBase &h) -> VorlenStatus {
        VorlenDatafile &d = Of(h);
        if (!item) return BadCall(d, "No place for the item given.");
        if (const VorlenStatus s = CheckItem(d, index); s != VorlenOk) return s;
        const binentry &r = d.df.items[static_cast<size_t>(index)];
        *item = VorlenItem{r.name.c_str(), r.size, 0, r.id, r.typeId};
        return VorlenOk;
    });
}

VORLEN_EXPORT VorlenStatus VorlenDatafileBeginRun(VorlenDatafile *datafile, ReplaceQuery replaceQuery, void *user) {
    return HandleCall(datafile, [&](HandleBase &h) -> VorlenStatus {
        h.BeginRun(replaceQuery, user);
        return VorlenOk;
    });
}

VORLEN_EXPORT VorlenStatus VorlenDatafileExtract(VorlenDatafile *datafile, int32_t index, const char *folder,
                                                 uint32_t flags) {
    return HandleCall(datafile, [&](HandleBase &h) -> VorlenStatus {
        VorlenDatafile &d = Of(h);
        constexpr uint32_t kOffered = VorlenExtractDump | VorlenWritePng | VorlenWriteGltf;
        if (flags & ~kOffered)
            return BadCall(d, "Flags the datafile's extraction does not offer: " + std::to_string(flags) + ".");
        if (const VorlenStatus s = CheckItem(d, index); s != VorlenOk) return s;
        irvane::OutputFolder out(d.run, folder ? folder : "");
        const binentry &r = d.df.items[static_cast<size_t>(index)];
        d.StartReport(folder ? folder : "", {index, r.name, r.typeId, r.size}, false);
        const bool dump = (flags & VorlenExtractDump) != 0;
        const irvane::AlsoWrite also{(flags & VorlenWritePng) != 0, (flags & VorlenWriteGltf) != 0};
        return irvane::ExtractDataItem(d.df, index, *d.source, dump, out, d.lines, also) ? VorlenOk : VorlenNotDone;
    });
}

VORLEN_EXPORT VorlenStatus VorlenDatafilePreview(VorlenDatafile *datafile, int32_t index, VorlenPreview **preview) {
    return VorlenDatafilePreviewLevel(datafile, index, 0, preview);
}

VORLEN_EXPORT VorlenStatus VorlenDatafilePreviewLevel(VorlenDatafile *datafile, int32_t index, int32_t level,
                                                      VorlenPreview **preview) {
    if (preview) *preview = nullptr;
    return HandleCall(datafile, [&](HandleBase &h) -> VorlenStatus {
        VorlenDatafile &d = Of(h);
        if (!preview) return BadCall(d, "No place for the preview given.");
        if (const VorlenStatus s = CheckItem(d, index); s != VorlenOk) return s;
        if (level < 0) return BadCall(d, "No mip level " + std::to_string(level) + ".");
        const auto i = static_cast<size_t>(index);
        const uint32_t type = d.df.items[i].typeId;
        if (level > 0 && type != irvane::type_ids::TextureData)
            return BadCall(d,
                           d.df.items[i].name + " is no texture and has no mip level " + std::to_string(level) + ".");
        if (type != irvane::type_ids::TextureData && type != irvane::type_ids::Mesh3D) {
            d.lines.Line("- " + d.df.items[i].name + " is " + irvane::ResourceTypeName(type) +
                         ", which has no preview.");
            return VorlenNotDone;
        }
        auto store = std::make_unique<PreviewStore>();
        const VorlenStatus s =
            type == irvane::type_ids::TextureData ? TexturePreview(d, i, level, *store) : MeshPreview(d, i, *store);
        if (s != VorlenOk) return s;
        *preview = store.release();
        return VorlenOk;
    });
}

VORLEN_EXPORT void VorlenPreviewFree(VorlenPreview *preview) {
    // Every preview handed out is the base of a store.
    delete static_cast<PreviewStore *>(preview);
}

VORLEN_EXPORT const char *VorlenDatafileError(VorlenDatafile *datafile) {
    return datafile ? datafile->lastError.c_str() : "No datafile handle given.";
}

VORLEN_EXPORT VorlenStatus VorlenDatafileOutcomes(VorlenDatafile *datafile, VorlenOutcomeFn outcome, void *user) {
    return HandleCall(datafile, [&](HandleBase &h) -> VorlenStatus {
        h.outcome = outcome;
        h.outcomeUser = user;
        return VorlenOk;
    });
}

VORLEN_EXPORT void VorlenDatafileClose(VorlenDatafile *datafile) {
    // Closed from inside one of its own calls, it would be freed under that call.
    if (datafile && datafile->inCall) {
        irvane::RefuseNested(*datafile);
        return;
    }
    delete datafile;
}

} // extern "C"
