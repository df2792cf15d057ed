// The resource type ids the plug-in knows: display names, the datafile tag list, what
// extraction does with each and the handlers of the types that have their own code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

#include "engine/byte_source.h"
#include "engine/diagnostics.h"
#include "io/file_stream.h"
#include "io/output_run.h"

namespace irvane {

struct binfile;

enum class Extraction { RawDump, MeshExport, DdsFile, TextureSetDump, UnicodeText, LogLine, Nothing };

// Formats written as well as the usual ones: PNG pictures of the textures, NAME.png beside
// every DDS and TGA file; binary glTF models of the meshes, NAME.glb beside the OBJ and MTL.
struct AlsoWrite {
    bool png = false;
    bool gltf = false;
    unsigned threads = 1; // that a texture's PNG file may be deflated on
};

// The code of one type, which the dispatch calls for an item of it. Each takes the datafile
// value, an item index into it, the datafile's bytes, where its outputs or its new record go and
// where its lines go, and keeps nothing between calls. A null handler: the type has none.
template <class Outputs>
using ExtractHandler = bool (*)(const binfile &df, size_t index, const ByteSource &bytes, Outputs &out,
                                Diagnostics &log, AlsoWrite also);
// Builds the item's new record from the file at `path` and its old record.
using ReplaceHandler = bool (*)(const binfile &df, size_t index, const ByteSource &bytes, const std::string &path,
                                MemoryWriter &record, Diagnostics &log);
struct TypeHandlers {
    ExtractHandler<OutputFolder> extractToFolder = nullptr;
    ExtractHandler<MemoryOutputs> extractToMemory = nullptr;
    ReplaceHandler replace = nullptr;
};
// The handlers registered in the table, each defined beside the code it names: textures
// (texture/), meshes (mesh/) and string packages (datafile/).
extern const TypeHandlers kTextureHandlers;
extern const TypeHandlers kMeshHandlers;
extern const TypeHandlers kStringPackageHandlers;

struct ResourceType {
    uint32_t typeId;
    const char *displayName; // nullptr: the "unknown " form
    bool inTagList;
    Extraction extraction;
    const TypeHandlers *handlers = nullptr;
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
// The handlers of a type; none for ids not in the table and types without code of their own.
const TypeHandlers *HandlersOf(uint32_t typeId);
// The extraction handler of `handlers` for outputs of the kind Outputs.
template <class Outputs> ExtractHandler<Outputs> ExtractorOf(const TypeHandlers &handlers) {
    if constexpr (std::is_same_v<Outputs, OutputFolder>)
        return handlers.extractToFolder;
    else
        return handlers.extractToMemory;
}

// "%08X" without the C library's formatting.
std::string Hex8(uint32_t value);
// The same two texts appended to `out`, for lines built in one buffer.
void AppendHex8(std::string &out, uint32_t value);
void AppendResourceTypeName(std::string &out, uint32_t typeId);

} // namespace irvane
