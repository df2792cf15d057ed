// Reading a "3D Mesh" payload: finding the mesh ident, the header, the reference block, the
// sub-mesh table, the vertices and the index values, all inside the item's own bytes.
#include <algorithm>
#include <bit>

#include "core/state.h"
#include "datafile/datafile_state.h"
#include "datafile/resource_types.h"
#include "io/file_stream.h"
#include "mesh/mesh.h"

namespace irvane {
namespace {

// Payload layout before the ident.
constexpr uint64_t kKind0Ident = 20;
constexpr uint64_t kHeadCount = 10;  // meshkind 1 and 2: count of 76-byte entries
constexpr uint64_t kHeadEntry = 76;  // one such entry
constexpr uint64_t kHeadTail = 6;    // bytes between the entries and the ident
constexpr uint64_t kSearchStart = 8; // first position the ident search looks at
constexpr uint64_t kUnhandledIdent = 6;

// The mesh header after the ident (position Q).
constexpr uint64_t kHeaderLength = 48; // up to the vertex data
constexpr uint32_t kBlockMarker = 4;
constexpr uint64_t kSubMeshEntry = 24;
constexpr uint32_t kFixedStride = 28; // 16-bit fixed-point position, w gives the sign
constexpr uint32_t kFloatStride = 40;
constexpr float kFixedScale = 1000.0f;

float FloatAt(const uint8_t *p) { return std::bit_cast<float>(LoadU32(p)); }

// Where the ident lies, searched from the first search position on, or nothing.
std::optional<uint64_t> SearchIdent(std::span<const uint8_t> payload) {
    for (uint64_t p = kSearchStart; p + 4 <= payload.size(); ++p)
        if (LoadU32(payload.data() + p) == MeshIdent) return p;
    return std::nullopt;
}

// The ident's position in the payload after the head, or nothing (after its log lines).
std::optional<uint64_t> LocateIdent(SpanReader &in, std::span<const uint8_t> payload) {
    uint32_t meshkind = in.U32();
    uint16_t meshflags = in.U16();
    if (meshkind == 0) {
        in.Seek(kKind0Ident);
    } else if (meshkind == 1 || meshkind == 2) {
        if (meshflags != 0) {
            Log("DEBUG! p12=" + Decimal(meshflags) + " Don't know how to handle this data yet, skipping.");
            in.Seek(kUnhandledIdent);
        } else {
            in.Seek(kHeadCount);
            uint64_t n = in.U32();
            in.Skip(kHeadEntry * n + kHeadTail);
        }
    } else {
        Log("DEBUG! I HAVE NO IDEA!");
        return std::nullopt;
    }
    uint64_t at = in.Position();
    if (in.U32() == MeshIdent) return at;
    Log("Error reading mesh data (ident). Searching...");
    if (auto found = SearchIdent(payload)) return found;
    Log("Unrecoverable error.");
    return std::nullopt;
}

// Reads the reference block at `at`; an unreadable block leaves the list empty.
void ReadReferences(std::span<const uint8_t> payload, uint64_t at, const std::string &itemName, MeshModel &model) {
    SpanReader in(payload);
    in.Seek(at);
    if (in.U32() != kBlockMarker || in.Overran()) {
        Log("DEBUG! Texture info error!");
        return;
    }
    in.U32();
    uint32_t refcount = in.U32();
    uint64_t room = in.Overran() ? 0 : in.Remaining() / 4;
    if (refcount > room) {
        Log("- The reference list of " + itemName + " holds " + Decimal(refcount) +
            " identifiers, but its record ends after " + Decimal(static_cast<int64_t>(room)) + ".");
        refcount = static_cast<uint32_t>(room);
    }
    model.meshrefs.resize(refcount);
    for (auto &id : model.meshrefs)
        id = in.U32();
    model.refitems.assign(refcount, -1);
}

// The material of a sub-mesh from its reference slot; records the resolution in refitems.
std::string ResolveMaterial(uint32_t slot, uint32_t object, MeshModel &model) {
    if (slot >= model.meshrefs.size()) {
        Log("- Object " + Decimal(object) + " refers to reference " + Decimal(slot) + " of a list of " +
            Decimal(static_cast<int64_t>(model.meshrefs.size())) + ".");
        return "unknown_slot_" + Decimal(slot);
    }
    uint32_t id = model.meshrefs[slot];
    int32_t item = FindItemById(id);
    model.refitems[slot] = item;
    if (item >= 0) return CurrentDatafile.items[static_cast<size_t>(item)].name;
    return "unknown_" + Hex8(id);
}

bool ReadSubMeshes(SpanReader &in, uint32_t objectcount, const std::string &itemName, MeshModel &model) {
    for (uint32_t i = 0; i < objectcount; ++i) {
        if (in.Remaining() < kSubMeshEntry) {
            Log("! The sub-mesh table of " + itemName + " runs past the end of its record at entry " + Decimal(i) +
                ".");
            return false;
        }
        if (in.U32() != kBlockMarker) {
            Log("Error reading mesh data for " + Decimal(i));
            return false;
        }
        simplemesh sub;
        sub.leadword = in.U32();
        sub.vertexcount = in.U32();
        sub.firstindex = in.U32();
        sub.trianglecount = in.U32();
        sub.refslot = in.U32();
        sub.material = ResolveMaterial(sub.refslot, i, model);
        Log("Object " + Decimal(i) + " = " + Decimal(sub.vertexcount) + " vertices, " + Decimal(sub.trianglecount / 6) +
            " tris");
        model.submeshes.push_back(std::move(sub));
    }
    return true;
}

void ReadVertices(std::span<const uint8_t> data, uint32_t stride, std::vector<MeshVertex> &vertices) {
    vertices.resize(data.size() / stride);
    const uint8_t *p = data.data();
    for (auto &v : vertices) {
        if (stride == kFixedStride) {
            auto x = static_cast<int16_t>(LoadU16(p)), y = static_cast<int16_t>(LoadU16(p + 2)),
                 z = static_cast<int16_t>(LoadU16(p + 4)), w = static_cast<int16_t>(LoadU16(p + 6));
            if (w < 0) {
                // Negated as 16-bit values, so -32768 stays -32768.
                x = static_cast<int16_t>(-x);
                y = static_cast<int16_t>(-y);
                z = static_cast<int16_t>(-z);
            }
            v = {x / kFixedScale, y / kFixedScale, z / kFixedScale, FloatAt(p + 20), FloatAt(p + 24)};
        } else {
            v = {FloatAt(p), FloatAt(p + 4), FloatAt(p + 8), FloatAt(p + 24), FloatAt(p + 28)};
        }
        p += stride;
    }
}

} // namespace

bool ReadMeshPayload(std::span<const uint8_t> payload, const std::string &itemName, MeshModel &model) {
    model = MeshModel{};
    SpanReader head(payload);
    std::optional<uint64_t> ident = LocateIdent(head, payload);
    if (!ident) return false;
    const uint64_t q = *ident + 4;
    if (q + kHeaderLength > payload.size()) {
        Log("! The mesh header of " + itemName + " runs past the end of its record.");
        return false;
    }
    // A fresh reader: the look for the ident may have read past the end before it found it.
    SpanReader in(payload);
    in.Seek(q);
    uint32_t refblockoffset = in.U32();
    in.U32();
    uint32_t vertexstride = in.U32();
    uint32_t vertexbytes = in.U32();
    model.indexlength = in.U32();
    in.Skip(12);
    in.U32();
    uint32_t objectcount = in.U32();
    in.U32();
    Log(Decimal(objectcount) + " objects in file.");
    in.U32();
    const uint64_t v = in.Position();

    ReadReferences(payload, q + 4 + uint64_t{refblockoffset}, itemName, model);

    const uint64_t indexStart = v + vertexbytes;
    in.Seek(indexStart + model.indexlength);
    if (in.Remaining() < 4 || in.U32() != kBlockMarker) {
        Log("! Mesh data not in expected position!");
        return false;
    }
    in.Back(4);
    if (!ReadSubMeshes(in, objectcount, itemName, model)) return false;
    if (vertexstride != kFixedStride && vertexstride != kFloatStride) {
        Log("No idea how to handle files with vertextype " + Decimal(vertexstride));
        return false;
    }

    // The sub-mesh table was found behind them, so vertices and index data lie in the payload.
    ReadVertices(payload.subspan(v, vertexbytes), vertexstride, model.mesh.vertices);
    // indexlength counts the index bytes before the table, yet as many values are read: the
    // later ones lie beyond the index data and are kept only while they are in the record.
    uint64_t values = std::min<uint64_t>(model.indexlength, (payload.size() - indexStart) / 2);
    model.mesh.indices.resize(values);
    for (uint64_t i = 0; i < values; ++i)
        model.mesh.indices[i] = LoadU16(payload.data() + indexStart + 2 * i);
    return true;
}

bool ReadMesh(int32_t index, MeshModel &model) {
    const binentry *item = ItemAt(index);
    if (!item) return false;
    std::vector<uint8_t> payload;
    {
        DatafileStreamScope stream(CurrentDatafile.path);
        Log("+ Extracting " + item->name);
        int64_t from = PayloadOffset(*item);
        int64_t limit = ItemLimit(static_cast<size_t>(index), DatafileStream->Size());
        if (limit > from) {
            payload.resize(static_cast<size_t>(limit - from));
            DatafileStream->Seek(static_cast<uint64_t>(from));
            payload.resize(DatafileStream->Read(payload.data(), payload.size()));
        }
    }
    return ReadMeshPayload(payload, item->name, model);
}

} // namespace irvane
