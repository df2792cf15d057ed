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
#include "vorlen_plugin.h"

namespace {

using irvane::BadCall;
using irvane::binentry;
using irvane::binfile;
using irvane::HandleBase;
using irvane::HandleCall;

// The preview and everything it points to, in one allocation the plug-in frees.
struct PreviewStore : VorlenPreview {
    // A mesh preview sets no format name, so this empty string keeps the pointer readable for the
    // host. The base's other fields start value-initialised.
    PreviewStore() : VorlenPreview{} { formatName = ""; }
    std::vector<uint8_t> pixels; // a texture's level
    std::vector<float> positions, texcoords;
    std::vector<uint32_t> triangles;
    // Same index as `parts`: parts[i].material points into materials[i].
    std::vector<std::string> materials;
    std::vector<VorlenMeshPart> parts;
    // The bytes behind images[i].rgba, again matched by index.
    std::vector<std::vector<uint8_t>> imagePixels;
    std::vector<VorlenImage> images;
    // Owns the text that a texture preview's formatName points to.
    std::string format;
};

// The contract counts items in int32_t, so a longer listing is cut to 2147483647 and the items
// past that can't be reached by index.
int32_t CountOf(const VorlenDatafile &d) {
    return static_cast<int32_t>(std::min<size_t>(d.df.items.size(), std::numeric_limits<int32_t>::max()));
}

// Guards the calls that index the listing, and leaves the refusal's text in the handle. A null
// source means the open failed or did not finish, since a handle is handed out in that case too.
// With 3 items, indexes 0 to 2 pass and 3 is refused. After VorlenOk a cast of the index to size_t
// is safe.
VorlenStatus CheckItem(VorlenDatafile &d, int32_t index) {
    if (!d.source) return BadCall(d, "The datafile is not open.");
    if (index < 0 || index >= CountOf(d))
        return BadCall(d, "No item " + std::to_string(index) + " in the datafile, which has " +
                              std::to_string(CountOf(d)) + ".");
    return VorlenOk;
}

// The downcast holds because the exports here give HandleCall a VorlenDatafile, and it passes that
// same object on to the body.
VorlenDatafile &Of(HandleBase &h) { return static_cast<VorlenDatafile &>(h); }

// Tells two failures apart: a request the engine calls bad becomes VorlenBadCall with the engine's
// text, while a missing picture becomes VorlenNotDone, for which HandleCall takes the last "! "
// line as the error text.
VorlenStatus TexturePreview(VorlenDatafile &d, size_t index, int32_t level, PreviewStore &store) {
    irvane::TextureLevelPreview preview =
        irvane::PreviewTexture(d.df, index, *d.source, static_cast<uint32_t>(level), d.lines);
    if (!preview.badCall.empty()) return BadCall(d, preview.badCall);
    if (!preview.picture) return VorlenNotDone;
    irvane::LevelPicture *picture = &*preview.picture;
    // Moved rather than copied, so the pixels outlive the local `preview`. The picture's width and
    // height are still read from it below.
    store.pixels = std::move(picture->image.pixels);
    // A full chain of a 32-bit side has at most 33 levels.
    store.mipCount = static_cast<int32_t>(picture->mipLevels);
    store.format = irvane::FormatName(picture->formatcode);
    // Points into the store's own string, so the name lives as long as the preview.
    store.formatName = store.format.c_str();
    store.kind = VorlenPreviewTexture;
    store.image = VorlenImage{static_cast<int32_t>(picture->image.width), static_cast<int32_t>(picture->image.height),
                              store.pixels.data()};
    return VorlenOk;
}

// Takes over the assembled mesh's vectors, then fills the contract's struct with pointers into
// them. The order matters: counts are checked first, vectors filled next, pointers taken last.
VorlenStatus MeshPreview(VorlenDatafile &d, size_t index, PreviewStore &store) {
    irvane::MeshPreviewModel mesh;
    if (!irvane::AssembleMeshPreview(d.df, index, *d.source, mesh, d.lines)) return VorlenNotDone;
    // Three floats make a vertex, so 12 floats are 4 vertices. The count must fit the int32_t it
    // is later cast to.
    const size_t vertexCount = mesh.positions.size() / 3;
    if (vertexCount > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return BadCall(d, "The mesh has more vertices than a preview can count.");
    if (mesh.triangles.size() / 3 > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return BadCall(d, "The mesh has more triangles than a preview can count.");
    store.positions = std::move(mesh.positions);
    store.texcoords = std::move(mesh.texcoords);
    store.triangles = std::move(mesh.triangles);
    // The material pointer stays null for now: a later push_back may move the strings, and a short
    // string's characters can move with it.
    for (irvane::MeshPreviewPart &part : mesh.parts) {
        store.materials.push_back(std::move(part.material));
        store.parts.push_back(VorlenMeshPart{static_cast<int32_t>(part.firstTriangle),
                                             static_cast<int32_t>(part.triangleCount), nullptr, part.image});
    }
    for (irvane::TextureImage &image : mesh.images) {
        store.images.push_back(
            VorlenImage{static_cast<int32_t>(image.width), static_cast<int32_t>(image.height), nullptr});
        store.imagePixels.push_back(std::move(image.pixels));
    }
    // Pointers only once every vector has its final size.
    for (size_t i = 0; i < store.parts.size(); ++i)
        store.parts[i].material = store.materials[i].c_str();
    for (size_t i = 0; i < store.images.size(); ++i)
        store.images[i].rgba = store.imagePixels[i].data();
    // The store's vectors have the same names as the struct's pointers and hide them. Through this
    // base reference `p.positions` is the pointer, while `store.positions` is the vector.
    VorlenPreview &p = store;
    p.kind = VorlenPreviewMesh;
    p.vertexCount = static_cast<int32_t>(vertexCount);
    p.positions = store.positions.data();
    // data() of an empty vector may or may not be null, so a mesh without vertices gets a definite
    // null here.
    p.texcoords = vertexCount == 0 ? nullptr : store.texcoords.data();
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

// The handle is handed out before the file is tried, so after a failed open the host can still
// read the error text from it, and has to close it. No handle comes back when `datafile` is null
// or the allocation fails.
VORLEN_EXPORT VorlenStatus VorlenDatafileOpen(const char *path, VorlenHandleLog log, void *user,
                                              VorlenDatafile **datafile) {
    if (!datafile) return VorlenBadCall;
    *datafile = nullptr;
    VorlenDatafile *d = nullptr;
    // There is no handle yet for HandleCall to work on, so an exception has to be stopped here
    // before it reaches the C caller.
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
            // Drops whatever a failed load had already listed.
            d->df.items.clear();
            return VorlenNotDone;
        }
        // Has to come before the move below, which leaves `source` null. Setting d->source comes
        // last because the other calls take it as the sign that the datafile is open.
        d->run.NoteSource(source->Identity());
        d->source = std::move(source);
        return VorlenOk;
    });
}

// A handle whose open failed counts 0 items with VorlenOk, instead of being refused.
VORLEN_EXPORT VorlenStatus VorlenDatafileCount(VorlenDatafile *datafile, int32_t *count) {
    return HandleCall(datafile, [&](HandleBase &h) -> VorlenStatus {
        if (!count) return BadCall(h, "No place for the count given.");
        *count = Of(h).source ? CountOf(Of(h)) : 0;
        return VorlenOk;
    });
}

// The item's name points into the handle's listing, so the host must not use it after the close.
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

// The query and its user pointer are kept by the run beyond this call, so both must stay valid for
// the extractions that follow. A null query leaves the run without one.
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
        // Any bit outside the three offered refuses the whole call, before an output folder or a
        // report exists.
        if (flags & ~kOffered)
            return BadCall(d, "Flags the datafile's extraction does not offer: " + std::to_string(flags) + ".");
        if (const VorlenStatus s = CheckItem(d, index); s != VorlenOk) return s;
        irvane::OutputFolder out(d.run, folder ? folder : "");
        const binentry &r = d.df.items[static_cast<size_t>(index)];
        // Started after the checks, so a bad index or flag reports no outcome. HandleCall ends the
        // report, also when the extraction throws.
        d.StartReport(folder ? folder : "", {index, r.name, r.typeId, r.size}, false);
        const bool dump = (flags & VorlenExtractDump) != 0;
        const irvane::AlsoWrite also{(flags & VorlenWritePng) != 0, (flags & VorlenWriteGltf) != 0, d.threads};
        return irvane::ExtractDataItem(d.df, index, *d.source, dump, out, d.lines, also) ? VorlenOk : VorlenNotDone;
    });
}

VORLEN_EXPORT VorlenStatus VorlenDatafileSetThreads(VorlenDatafile *datafile, int32_t threads) {
    return HandleCall(datafile, [&](HandleBase &h) -> VorlenStatus {
        if (threads < 1) return BadCall(h, "At least one thread is needed, not " + std::to_string(threads) + ".");
        // 200 is cut to 64, and 0 was refused above. Extractions read the value when they start,
        // so it holds for later ones.
        Of(h).threads = static_cast<unsigned>(std::min(threads, 64));
        return VorlenOk;
    });
}

// Not wrapped in HandleCall itself: the inner call would then find inCall set and be refused as
// nested.
VORLEN_EXPORT VorlenStatus VorlenDatafilePreview(VorlenDatafile *datafile, int32_t index, VorlenPreview **preview) {
    return VorlenDatafilePreviewLevel(datafile, index, 0, preview);
}

VORLEN_EXPORT VorlenStatus VorlenDatafilePreviewLevel(VorlenDatafile *datafile, int32_t index, int32_t level,
                                                      VorlenPreview **preview) {
    // Cleared outside HandleCall, so that the host sees null even when the handle is null or the
    // call is refused as nested.
    if (preview) *preview = nullptr;
    return HandleCall(datafile, [&](HandleBase &h) -> VorlenStatus {
        VorlenDatafile &d = Of(h);
        if (!preview) return BadCall(d, "No place for the preview given.");
        if (const VorlenStatus s = CheckItem(d, index); s != VorlenOk) return s;
        // Must precede the cast to uint32_t in TexturePreview, where -1 would turn into
        // 4294967295.
        if (level < 0) return BadCall(d, "No mip level " + std::to_string(level) + ".");
        const auto i = static_cast<size_t>(index);
        const uint32_t type = d.df.items[i].typeId;
        // Level 0 passes for other types, since the plain preview call asks for it on a mesh too.
        if (level > 0 && type != irvane::type_ids::TextureData)
            return BadCall(d,
                           d.df.items[i].name + " is no texture and has no mip level " + std::to_string(level) + ".");
        if (type != irvane::type_ids::TextureData && type != irvane::type_ids::Mesh3D) {
            // The "- " prefix keeps this line from being recorded as a failure, so VorlenNotDone
            // comes with an empty error text here.
            d.lines.Line("- " + d.df.items[i].name + " is " + irvane::ResourceTypeName(type) +
                         ", which has no preview.");
            return VorlenNotDone;
        }
        // Frees a half-filled store on failure or exception; release() hands it to the host once
        // it is complete.
        auto store = std::make_unique<PreviewStore>();
        const VorlenStatus s =
            type == irvane::type_ids::TextureData ? TexturePreview(d, i, level, *store) : MeshPreview(d, i, *store);
        if (s != VorlenOk) return s;
        *preview = store.release();
        return VorlenOk;
    });
}

// Deleting as PreviewStore is what frees the vectors and strings behind the pointers. Null is
// allowed and does nothing.
VORLEN_EXPORT void VorlenPreviewFree(VorlenPreview *preview) {
    // Every preview handed out is the base of a store.
    delete static_cast<PreviewStore *>(preview);
}

// Bypasses HandleCall, which would clear the very text asked for. The pointer is into lastError,
// so the host should copy the text before its next call on the handle.
VORLEN_EXPORT const char *VorlenDatafileError(VorlenDatafile *datafile) {
    return datafile ? datafile->lastError.c_str() : "No datafile handle given.";
}

// StartReport reads the callback when an extraction begins, so a change applies from the next one.
// Null turns the reports off.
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
        // The handle stays open after this refusal, and the host has to close it again once the
        // running call has returned.
        irvane::RefuseNested(*datafile);
        return;
    }
    delete datafile;
}

} // extern "C"
