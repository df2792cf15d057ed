// The byte layout of a "3D Mesh" payload and of the items a mesh's materials lead through to
// their textures, written once. Offsets count from the payload's first byte (head), from the
// position Q right after the mesh ident (header), or from the start of the part they belong to;
// every number is little-endian.
#pragma once

#include <cstdint>

namespace irvane::mesh_format {

inline constexpr uint32_t kIdent = 0xFC9E1595; // bytes 95 15 9E FC
inline constexpr uint64_t kIdentSize = 4;

// The payload head, before the ident; its layout depends on the mesh kind.
namespace head {
inline constexpr uint64_t kMeshKind = 0;  // u32: 0, 1 or 2
inline constexpr uint64_t kMeshFlags = 4; // u16: with kind 1 or 2, 0 for the handled layout
inline constexpr uint64_t kKind0Ident = 20;
// Kind 1 or 2 with flags 0: a u32 count of entries, the entries, some bytes, then the ident.
inline constexpr uint64_t kEntryCount = 10;
inline constexpr uint64_t kEntries = 14;
inline constexpr uint64_t kEntrySize = 76;
inline constexpr uint64_t kEntriesTail = 6;
// Kind 1 or 2 with other flags: not handled; the ident is looked for right after the flags.
inline constexpr uint64_t kUnhandledIdent = 6;
// Where the search for an ident that is not where the head says begins.
inline constexpr uint64_t kSearchStart = 8;
static_assert(kUnhandledIdent == kMeshFlags + 2 && kEntries == kEntryCount + 4);
static_assert(kEntries + kEntriesTail == kKind0Ident); // the ident of kind 1 or 2 with 0 entries
} // namespace head

// The mesh header, at Q.
namespace header {
inline constexpr uint64_t kRefBlockOffset = 0; // the reference block lies at Q + kRefBlockBase + it
inline constexpr uint64_t kVertexStride = 8;
inline constexpr uint64_t kVertexBytes = 12;
inline constexpr uint64_t kIndexLength = 16; // index bytes before the sub-mesh table
inline constexpr uint64_t kObjectCount = 36;
inline constexpr uint64_t kSize = 48; // the vertex data follow
inline constexpr uint64_t kRefBlockBase = 4;
static_assert(kVertexBytes == kVertexStride + 4 && kIndexLength == kVertexBytes + 4);
static_assert(kObjectCount == kIndexLength + 4 + 12 + 4 && kSize == kObjectCount + 12);
} // namespace header

// The marker that opens the reference block and every sub-mesh table entry.
inline constexpr uint32_t kBlockMarker = 4;
// One index value of the index data.
inline constexpr uint64_t kIndexSize = 2;

// The reference block: the marker, a value, the count, then that many u32 item ids.
namespace references {
inline constexpr uint64_t kMarker = 0;
inline constexpr uint64_t kCount = 8;
inline constexpr uint64_t kIds = 12;
inline constexpr uint64_t kIdSize = 4;
static_assert(kIds == kCount + 4);
} // namespace references

// One sub-mesh table entry, after the index data.
namespace submesh {
inline constexpr uint64_t kMarker = 0;
inline constexpr uint64_t kLeadWord = 4;
inline constexpr uint64_t kVertexCount = 8;
inline constexpr uint64_t kFirstIndex = 12;
inline constexpr uint64_t kTriangleCount = 16;
inline constexpr uint64_t kRefSlot = 20; // a position in the reference block's ids
inline constexpr uint64_t kSize = 24;
static_assert(kLeadWord == kMarker + 4 && kVertexCount == kLeadWord + 4 && kFirstIndex == kVertexCount + 4);
static_assert(kTriangleCount == kFirstIndex + 4 && kRefSlot == kTriangleCount + 4 && kSize == kRefSlot + 4);
} // namespace submesh

// A vertex of stride 28: x, y, z, w as signed 16-bit fixed point (w gives the sign), u, v floats.
namespace fixed_vertex {
inline constexpr uint32_t kStride = 28;
inline constexpr uint64_t kX = 0, kY = 2, kZ = 4, kW = 6;
inline constexpr uint64_t kU = 20, kV = 24;
inline constexpr float kScale = 1000.0f;
static_assert(kU == kW + 2 + 12 && kV == kU + 4 && kStride == kV + 4);
} // namespace fixed_vertex

// A vertex of stride 40: x, y, z, u, v as floats.
namespace float_vertex {
inline constexpr uint32_t kStride = 40;
inline constexpr uint64_t kX = 0, kY = 4, kZ = 8;
inline constexpr uint64_t kU = 24, kV = 28;
static_assert(kU == kZ + 4 + 12 && kV == kU + 4 && kStride == kV + 4 + 8);
} // namespace float_vertex

// The chain from a material to its textures, as payload offsets of u32 item ids.
namespace chain {
inline constexpr uint64_t kMaterialTextureSet = 4; // in the material item
inline constexpr uint64_t kSetDiffuse = 0;         // in the texture set
inline constexpr uint64_t kSetNormal = 4;
inline constexpr uint64_t kSetSpecular = 8;
inline constexpr uint64_t kReferenceTexture = 86; // in the item between a set and a texture
static_assert(kSetNormal == kSetDiffuse + 4 && kSetSpecular == kSetNormal + 4);
} // namespace chain

} // namespace irvane::mesh_format
