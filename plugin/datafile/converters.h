// Conversions of textures and meshes, which the datafile dispatch hands items to.
#pragma once

#include <cstdint>
#include <string>

#include "io/file_stream.h"

namespace irvane {

// Writes a "Texture data" item as a DDS file named after it.
bool ExtractTextureDds(int32_t index);
// Builds a new "Texture data" record from a DDS file and the item's old record.
bool ReplaceTextureFromDds(const std::string &ddsPath, MemoryWriter &result, int32_t index);

} // namespace irvane
