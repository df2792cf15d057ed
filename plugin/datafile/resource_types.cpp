/*
 * Answers what is known about a resource type id from one constant table: its display name, how it
 * is extracted and which handlers it has. The lookups share one search and differ in what they
 * give for an id without a row. The text functions come in pairs, the appending one doing the work
 * and the other wrapping it in a new string.
 */
#include "datafile/resource_types.h"

#include "formats/hex_digits.h"

namespace irvane {
namespace {

using E = Extraction;

// Row order matters: the tag list is the first 27 rows, matching kDataTagCount, so a new tag
// belongs among them and changes that count as well as the array size. A row that names no
// handlers gets a null pointer.
constexpr std::array<ResourceType, 29> kTypes{{
    {0x2CD00478, nullptr, true, E::RawDump},
    {0x0984415E, "Env/Light/Camera?", true, E::RawDump},
    {0x0B4CE0E0, "Manager?", true, E::RawDump},
    {0x0FA3067F, "Camera info/setup?", true, E::RawDump},
    {0x1823A912, "Magma (menu) file", true, E::RawDump},
    {0x24AECB7C, "mesh data?", true, E::RawDump},
    {0x3CFD0BBB, "Sound information?", true, E::RawDump},
    {0x415D9568, "3D Mesh", true, E::MeshExport, &kMeshHandlers},
    {0x51DC6B80, "3D object info?", true, E::RawDump},
    {0x71CD9E46, "Collision data?", true, E::RawDump},
    {0x824A23BA, "Visual effects? shader?", true, E::RawDump},
    {0x85C817C3, "Pointer to texture sets", true, E::RawDump},
    {0x971A842E, "Object data", true, E::RawDump},
    {0x989DC6B2, "Texture information", true, E::RawDump},
    {0xA2B7E917, "Texture data", true, E::DdsFile, &kTextureHandlers},
    {0xB22B3E61, "3D object?", true, E::RawDump},
    {0xC76018E2, "Default information", true, E::RawDump},
    {0xD8295DCB, "BAO", true, E::RawDump},
    {0xD70E6670, "Texture set", true, E::TextureSetDump},
    {0xE5A83560, nullptr, true, E::RawDump},
    {0x6E3C9C6F, "String package", true, E::UnicodeText, &kStringPackageHandlers},
    {0xDA431C16, "Root data", true, E::RawDump},
    {0x1B6D6BC8, "Credit string data", true, E::RawDump},
    {0xEF82FCE4, "Scene file?", true, E::RawDump},
    {0xF02FBD93, "Sound information?", true, E::RawDump},
    {0xAD38BC6A, "Texture set info", true, E::LogLine},
    {0xF29157B2, "Object pointer", true, E::RawDump},
    {0x18D5B3F8, "Environmental mesh", false, E::Nothing},
    {0xE6A83560, "Game bootstrap data", false, E::RawDump},
}};

// Linear search in which the first matching row wins. The result points into the constant table,
// so it stays valid for the whole run.
const ResourceType *Find(uint32_t typeId) {
    for (const auto &row : kTypes)
        if (row.typeId == typeId) return &row;
    return nullptr;
}

} // namespace

std::span<const ResourceType> ResourceTypes() { return kTypes; }

void AppendHex8(std::string &out, uint32_t value) {
    const auto &digits = kUpperHexDigits;
    char text[8];
    // Fills from the right, lowest four bits first, so leading zeros appear by themselves: 0x1A2B
    // gives "00001A2B".
    for (int i = 7; i >= 0; --i, value >>= 4)
        text[i] = digits[value & 0xF];
    out.append(text, sizeof text);
}

std::string Hex8(uint32_t value) {
    std::string out;
    AppendHex8(out, value);
    return out;
}

// A row with a null name is treated like a missing row, so 0x2CD00478 reads "unknown 2CD00478"
// although the table lists it.
void AppendResourceTypeName(std::string &out, uint32_t typeId) {
    const ResourceType *row = Find(typeId);
    if (row && row->displayName) {
        out += row->displayName;
        return;
    }
    out += "unknown ";
    AppendHex8(out, typeId);
}

std::string ResourceTypeName(uint32_t typeId) {
    std::string out;
    AppendResourceTypeName(out, typeId);
    return out;
}

Extraction ExtractionOf(uint32_t typeId) {
    const ResourceType *row = Find(typeId);
    return row ? row->extraction : Extraction::RawDump;
}

// Null both for an unlisted id and for a row without handlers. A non-null result can still have
// null members, which is why RebuildDatafile tests `replace` too.
const TypeHandlers *HandlersOf(uint32_t typeId) {
    const ResourceType *row = Find(typeId);
    return row ? row->handlers : nullptr;
}

} // namespace irvane
