// Reading a "3D Mesh" payload: finding the mesh ident, the header, the reference block, the
// sub-mesh table, the vertices and the index values, all inside the item's own bytes.
#include <algorithm>
#include <bit>
#include <optional>
#include <vector>

#include "formats/hex_digits.h"
#include "formats/mesh_format.h"
#include "io/file_stream.h"
#include "mesh/mesh.h"

namespace irvane {
namespace {

namespace fmt = mesh_format;
namespace head = mesh_format::head;
namespace header = mesh_format::header;

// The four bytes become the float's bit pattern, not an integer converted to a float: a loaded
// 0x3F800000 gives 1.0. Nothing filters the result, so NaN and infinity reach the vertices as
// stored.
float FloatAt(const uint8_t *p) { return std::bit_cast<float>(LoadU32(p)); }

// Where the ident lies, searched from the first search position on, or nothing.
std::optional<uint64_t> SearchIdent(std::span<const uint8_t> payload) {
    // Tries each byte position, aligned or not, and takes the first match. The bound keeps the
    // four-byte load inside the payload, and a payload too short for one gives nothing.
    for (uint64_t p = head::kSearchStart; p + 4 <= payload.size(); ++p)
        if (LoadU32(payload.data() + p) == fmt::kIdent) return p;
    return std::nullopt;
}

// The ident's position in the payload after the head, or nothing (after its log lines).
std::optional<uint64_t> LocateIdent(SpanReader &in, std::span<const uint8_t> payload, Diagnostics &log) {
    // The kind and flags only predict where the ident should be. The prediction is tested below,
    // and a miss falls back to the search instead of failing at once.
    in.Seek(head::kMeshKind);
    uint32_t meshkind = in.U32();
    in.Seek(head::kMeshFlags);
    uint16_t meshflags = in.U16();
    if (meshkind == 0) {
        in.Seek(head::kKind0Ident);
    } else if (meshkind == 1 || meshkind == 2) {
        if (meshflags != 0) {
            log.Line("DEBUG! p12=" + Decimal(meshflags) + " Don't know how to handle this data yet, skipping.");
            in.Seek(head::kUnhandledIdent);
        } else {
            in.Seek(head::kEntryCount);
            // Held in 64 bits so that the entry size times a large stored count does not wrap at
            // 32 bits and skip to a wrong place.
            uint64_t n = in.U32();
            in.Skip(head::kEntrySize * n + head::kEntriesTail);
        }
    } else {
        // An unknown kind predicts no position and ends the read here, without trying the search.
        log.Line("DEBUG! I HAVE NO IDEA!");
        return std::nullopt;
    }
    // Taken before the ident is read, because reading moves the position on; the caller expects
    // the ident's first byte and adds its size itself.
    uint64_t at = in.Position();
    if (in.U32() == fmt::kIdent) return at;
    log.Line("Error reading mesh data (ident). Searching...");
    if (auto found = SearchIdent(payload)) return found;
    log.Line("Unrecoverable error.");
    return std::nullopt;
}

// Reads the reference block at `at`; an unreadable block leaves the list empty.
void ReadReferences(std::span<const uint8_t> payload, uint64_t at, const std::string &itemName, MeshModel &model,
                    Diagnostics &log) {
    // Every failure in this method is only logged and the mesh is still read. With an empty list,
    // ResolveMaterial names each sub-mesh's material "unknown_slot_" and its slot number.
    SpanReader in(payload);
    in.Seek(at + fmt::references::kMarker);
    if (in.U32() != fmt::kBlockMarker || in.Overran()) {
        log.Line("DEBUG! Texture info error!");
        return;
    }
    in.Seek(at + fmt::references::kCount);
    uint32_t refcount = in.U32();
    // Counts the whole identifiers left in the record. The stored count is cut to it before the
    // list is sized, so a damaged count can neither demand a huge allocation nor be filled from
    // beyond the record.
    uint64_t room = in.Overran() ? 0 : in.Remaining() / fmt::references::kIdSize;
    if (refcount > room) {
        log.Line("- The reference list of " + itemName + " holds " + Decimal(refcount) +
                 " identifiers, but its record ends after " + Decimal(static_cast<int64_t>(room)) + ".");
        refcount = static_cast<uint32_t>(room);
    }
    model.meshrefs.resize(refcount);
    for (auto &id : model.meshrefs)
        id = in.U32();
    // Kept the same length as meshrefs, so one slot indexes both. An entry stays -1 until a
    // sub-mesh uses its slot, and PrepareMesh reads a negative entry as no material.
    model.refitems.assign(refcount, -1);
}

// The material of a sub-mesh from its reference slot; records the resolution in refitems.
std::string ResolveMaterial(const binfile &df, uint32_t slot, uint32_t object, MeshModel &model, Diagnostics &log) {
    // This test guards both lists, since refitems has the same length. Nothing is recorded for
    // such a slot.
    if (slot >= model.meshrefs.size()) {
        log.Line("- Object " + Decimal(object) + " refers to reference " + Decimal(slot) + " of a list of " +
                 Decimal(static_cast<int64_t>(model.meshrefs.size())) + ".");
        return "unknown_slot_" + Decimal(slot);
    }
    uint32_t id = model.meshrefs[slot];
    int32_t item = df.items.FindId(id);
    model.refitems[slot] = item;
    if (item >= 0) return df.items[static_cast<size_t>(item)].name;
    // The eight zeros are overwritten from the right, lowest four bits first, so id 0x1A2B gives
    // "unknown_00001A2B".
    std::string name = "unknown_00000000";
    for (size_t i = name.size(); i-- > name.size() - 8; id >>= 4)
        name[i] = kUpperHexDigits[id & 0xF];
    return name;
}

// Reads the sub-mesh table at `at`, which lies inside the payload.
bool ReadSubMeshes(const binfile &df, std::span<const uint8_t> payload, uint64_t at, uint32_t objectcount,
                   const std::string &itemName, MeshModel &model, Diagnostics &log) {
    for (uint32_t i = 0; i < objectcount; ++i) {
        // Written as a subtraction because `at` never exceeds the payload's size: it starts inside
        // and advances only after this test. A count larger than the table therefore ends in the
        // refusal, not in a read past the record.
        if (payload.size() - at < fmt::submesh::kSize) {
            log.Refuse(Refusal::Damaged, "The sub-mesh table of " + itemName +
                                             " runs past the end of its record at entry " + Decimal(i) + ".");
            return false;
        }
        const uint8_t *entry = payload.data() + at;
        at += fmt::submesh::kSize;
        if (LoadU32(entry + fmt::submesh::kMarker) != fmt::kBlockMarker) {
            log.Line("Error reading mesh data for " + Decimal(i));
            return false;
        }
        simplemesh sub;
        sub.leadword = LoadU32(entry + fmt::submesh::kLeadWord);
        sub.vertexcount = LoadU32(entry + fmt::submesh::kVertexCount);
        sub.firstindex = LoadU32(entry + fmt::submesh::kFirstIndex);
        sub.trianglecount = LoadU32(entry + fmt::submesh::kTriangleCount);
        sub.refslot = LoadU32(entry + fmt::submesh::kRefSlot);
        // Also fills refitems for this slot, so the reference block has to be read before the
        // table.
        sub.material = ResolveMaterial(df, sub.refslot, i, model, log);
        // A sixth, as if the count were index bytes (6 a triangle); the faces take it as triangles.
        log.Line("Object " + Decimal(i) + " = " + Decimal(sub.vertexcount) + " vertices, " +
                 Decimal(sub.trianglecount / 6) + " tris");
        model.submeshes.push_back(std::move(sub));
    }
    return true;
}

// The stride must be one of the two known sizes: it is a divisor here, and anything but the
// fixed-point stride is decoded as floats. Bytes after the last whole vertex are dropped; 100
// bytes at a stride of 32 would give 3 vertices.
void ReadVertices(std::span<const uint8_t> data, uint32_t stride, std::vector<MeshVertex> &vertices) {
    vertices.resize(data.size() / stride);
    const uint8_t *p = data.data();
    for (auto &v : vertices) {
        if (stride == fmt::fixed_vertex::kStride) {
            namespace fixed = fmt::fixed_vertex;
            auto x = static_cast<int16_t>(LoadU16(p + fixed::kX)), y = static_cast<int16_t>(LoadU16(p + fixed::kY)),
                 z = static_cast<int16_t>(LoadU16(p + fixed::kZ)), w = static_cast<int16_t>(LoadU16(p + fixed::kW));
            // Only the sign of w is used: a negative one flips the position, so x = 100 with w =
            // -1 becomes -100.
            if (w < 0) {
                // Negated as 16-bit values, so -32768 stays -32768.
                x = static_cast<int16_t>(-x);
                y = static_cast<int16_t>(-y);
                z = static_cast<int16_t>(-z);
            }
            v = {x / fixed::kScale, y / fixed::kScale, z / fixed::kScale, FloatAt(p + fixed::kU),
                 FloatAt(p + fixed::kV)};
        } else {
            namespace full = fmt::float_vertex;
            v = {FloatAt(p + full::kX), FloatAt(p + full::kY), FloatAt(p + full::kZ), FloatAt(p + full::kU),
                 FloatAt(p + full::kV)};
        }
        p += stride;
    }
}

} // namespace

// The model is emptied first and filled step by step, so after a false return it may hold
// references and sub-meshes without vertices. Callers use it only on true.
bool ReadMeshPayload(const binfile &df, std::span<const uint8_t> payload, const std::string &itemName, MeshModel &model,
                     Diagnostics &log) {
    model = MeshModel{};
    SpanReader head(payload);
    std::optional<uint64_t> ident = LocateIdent(head, payload, log);
    if (!ident) return false;
    const uint64_t q = *ident + fmt::kIdentSize;
    // The header fields below are loaded without further checks, so the whole header has to fit
    // first.
    if (q + header::kSize > payload.size()) {
        log.Refuse(Refusal::Damaged, "The mesh header of " + itemName + " runs past the end of its record.");
        return false;
    }
    const uint8_t *h = payload.data() + q;
    const uint32_t refblockoffset = LoadU32(h + header::kRefBlockOffset);
    const uint32_t vertexstride = LoadU32(h + header::kVertexStride);
    const uint32_t vertexbytes = LoadU32(h + header::kVertexBytes);
    model.indexlength = LoadU32(h + header::kIndexLength);
    const uint32_t objectcount = LoadU32(h + header::kObjectCount);
    log.Line(Decimal(objectcount) + " objects in file.");
    const uint64_t v = q + header::kSize;

    ReadReferences(payload, q + header::kRefBlockBase + uint64_t{refblockoffset}, itemName, model, log);

    // The vertices, the index data and the table follow the header in that order. With v = 100,
    // 640 vertex bytes and an index length of 60, the indices start at 740 and the table at 800.
    // The sums are 64-bit, so two large lengths cannot wrap back into the payload.
    const uint64_t indexStart = v + vertexbytes;
    const uint64_t tableAt = indexStart + model.indexlength;
    // The order matters: the first test keeps the subtraction from wrapping, and the second leaves
    // four bytes for the marker load.
    if (tableAt > payload.size() || payload.size() - tableAt < 4 ||
        LoadU32(payload.data() + tableAt) != fmt::kBlockMarker) {
        log.Refuse(Refusal::Damaged, "Mesh data not in expected position!");
        return false;
    }
    if (!ReadSubMeshes(df, payload, tableAt, objectcount, itemName, model, log)) return false;
    if (vertexstride != fmt::fixed_vertex::kStride && vertexstride != fmt::float_vertex::kStride) {
        log.Line("No idea how to handle files with vertextype " + Decimal(vertexstride));
        return false;
    }

    // The sub-mesh table was found behind them, so vertices and index data lie in the payload.
    ReadVertices(payload.subspan(v, vertexbytes), vertexstride, model.mesh.vertices);
    // indexlength counts the index bytes before the table, yet as many values are read: the
    // later ones lie beyond the index data and are kept only while they are in the record.
    uint64_t values = std::min<uint64_t>(model.indexlength, (payload.size() - indexStart) / fmt::kIndexSize);
    // With an index length of 60 and 200 bytes from indexStart to the record's end, 60 two-byte
    // values are kept; with only 90 bytes, 45. The second limit keeps every load below inside the
    // payload.
    model.mesh.indices.resize(values);
    for (uint64_t i = 0; i < values; ++i)
        model.mesh.indices[i] = LoadU16(payload.data() + indexStart + fmt::kIndexSize * i);
    return true;
}

bool ReadMesh(const binfile &df, size_t index, const ByteSource &bytes, MeshModel &model, Diagnostics &log) {
    const binentry *item = ItemOf(df, index, log);
    if (!item) return false;
    std::vector<uint8_t> payload;
    log.Line("+ Extracting " + item->name);
    const int64_t from = PayloadOffset(*item);
    const int64_t limit = ItemLimit(df, index, bytes.Size());
    // When the item has no bytes after its payload offset, the payload stays empty and is still
    // passed on, leaving the outcome to ReadMeshPayload.
    if (limit > from) {
        payload.resize(static_cast<size_t>(limit - from));
        // The second resize cuts the buffer to what was actually read, so after a short read the
        // zeros of the first resize are not parsed as mesh data.
        payload.resize(bytes.ReadAt(static_cast<uint64_t>(from), payload.data(), payload.size()));
    }
    // The model keeps copies of what it takes from the payload, so it stays valid after this
    // buffer is gone.
    return ReadMeshPayload(df, payload, item->name, model, log);
}

} // namespace irvane
