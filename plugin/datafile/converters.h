// Conversions of textures and meshes, which the datafile dispatch hands items to. Declared here,
// defined in texture/ and mesh/, so that the dispatch includes nothing of theirs.
#pragma once

#include <cstdint>
#include <string>

#include "io/file_stream.h"

namespace irvane {

// Writes a "Texture data" item as a DDS file named after it.
bool ExtractTextureDds(int32_t index);
// Builds a new "Texture data" record from a DDS file and the item's old record.
bool ReplaceTextureFromDds(const std::string &ddsPath, MemoryWriter &result, int32_t index);
// Exports the "3D Mesh" item at `index` as NAME.obj and NAME.mtl with the textures its materials
// name; false, with no file written, when the mesh cannot be read, and false after writing both
// files when a texture the MTL names is not written. Failures to create or write a file throw
// IoError.
bool ExportMesh(int32_t index);

} // namespace irvane
