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

// Formats written as well as the usual ones: PNG pictures of the textures, NAME.png beside
// every DDS and TGA file; binary glTF models of the meshes, NAME.glb beside the OBJ and MTL.
struct AlsoWrite {
    bool png = false;
    bool gltf = false;
    unsigned threads = 1; // that a texture's PNG file may be deflated on
};

// Writes a "Texture data" item as a DDS file named after it (and as a PNG file when asked).
template <class Outputs>
bool ExtractTextureDds(const binfile &df, size_t index, const ByteSource &bytes, Outputs &out, Diagnostics &log,
                       AlsoWrite also = {});
// Builds a new "Texture data" record from a DDS file and the item's old record.
bool ReplaceTextureFromDds(const binfile &df, size_t index, const ByteSource &bytes, const std::string &ddsPath,
                           MemoryWriter &result, Diagnostics &log);
// Builds a new "Texture data" record from the file at `path`: a DDS file as ReplaceTextureFromDds
// takes it, or a PNG or TGA picture of the texture's size, encoded to its pixel format and mip
// levels on at most `threads` threads (0: as many as the machine has, at most 16).
bool ReplaceTexture(const binfile &df, size_t index, const ByteSource &bytes, const std::string &path,
                    MemoryWriter &result, Diagnostics &log, unsigned threads = 0);
// Exports the "3D Mesh" item at `index` as NAME.obj and NAME.mtl with the textures its materials
// name (with PNG files of the textures and NAME.glb as asked); false, with no file written, when
// the mesh cannot be read, and false after writing the files when a texture the MTL or the glTF
// names is not written. Failures to create or write a file throw IoError.
template <class Outputs>
bool ExportMesh(const binfile &df, size_t index, const ByteSource &bytes, Outputs &out, Diagnostics &log,
                AlsoWrite also = {});

} // namespace irvane
