// The resource type ids the plug-in knows: display names, the datafile tag list and what
// extraction does with each.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace irvane {

enum class Extraction { RawDump, MeshExport, DdsFile, TextureSetDump, UnicodeText, LogLine, Nothing };

struct ResourceType {
    uint32_t typeId;
    const char *displayName; // nullptr: the "unknown " form
    bool inTagList;
    Extraction extraction;
};

namespace type_ids {
constexpr uint32_t Mesh3D = 0x415D9568;
constexpr uint32_t TextureData = 0xA2B7E917;
constexpr uint32_t TextureSet = 0xD70E6670;
constexpr uint32_t StringPackage = 0x6E3C9C6F;
constexpr uint32_t TextureSetInfo = 0xAD38BC6A;
constexpr uint32_t EnvironmentalMesh = 0x18D5B3F8;
} // namespace type_ids

// All rows, the tag list (rows 1 to 27) first and in order.
std::span<const ResourceType> ResourceTypes();
constexpr int kDataTagCount = 27;

// The display name, or "unknown " followed by the id as 8 uppercase hexadecimal digits.
std::string ResourceTypeName(uint32_t typeId);

// What extraction does with a type; raw dump for ids not in the table.
Extraction ExtractionOf(uint32_t typeId);

// "%08X" without the C library's formatting.
std::string Hex8(uint32_t value);
// The same two texts appended to `out`, for lines built in one buffer.
void AppendHex8(std::string &out, uint32_t value);
void AppendResourceTypeName(std::string &out, uint32_t typeId);

} // namespace irvane
