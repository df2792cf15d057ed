// Conversions of textures and meshes, which the datafile dispatch hands items to. Declared here,
// defined in texture/ and mesh/, so that the dispatch includes nothing of theirs. Each takes the
// datafile value, an item index into it, the datafile's bytes, where its outputs go and where
// its lines go, and keeps nothing between calls. Outputs is OutputFolder or MemoryOutputs.
#pragma once

#include <cstddef>
#include <string>

#include "engine/byte_source.h"
#include "engine/diagnostics.h"
#include "io/file_stream.h"
#include "io/output_run.h"

namespace irvane {

struct binfile;

// Writes a "Texture data" item as a DDS file named after it.
template <class Outputs>
bool ExtractTextureDds(const binfile &df, size_t index, const ByteSource &bytes, Outputs &out, Diagnostics &log);
// Builds a new "Texture data" record from a DDS file and the item's old record.
bool ReplaceTextureFromDds(const binfile &df, size_t index, const ByteSource &bytes, const std::string &ddsPath,
                           MemoryWriter &result, Diagnostics &log);
// Exports the "3D Mesh" item at `index` as NAME.obj and NAME.mtl with the textures its materials
// name; false, with no file written, when the mesh cannot be read, and false after writing both
// files when a texture the MTL names is not written. Failures to create or write a file throw
// IoError.
template <class Outputs>
bool ExportMesh(const binfile &df, size_t index, const ByteSource &bytes, Outputs &out, Diagnostics &log);

} // namespace irvane
