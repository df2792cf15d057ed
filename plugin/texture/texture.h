// Texture resources: DDS files out and in, the top level decoded to an image, and TGA files
// written from it. Every function takes the datafile value, the item index, the datafile's
// bytes, its outputs and its lines, and keeps nothing between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "datafile/binfile.h"
#include "datafile/converters.h"
#include "engine/byte_source.h"
#include "engine/diagnostics.h"
#include "io/file_stream.h"
#include "texture/texture_header.h"

namespace irvane {

// The order of the bytes of one decoded colour pixel: RGBA for images handed out, BGRA as TGA
// files store them. Grey pixels are one byte whatever the order.
enum class ChannelOrder { Rgba, Bgra };

// What the top level of a texture decodes to, from its header and its record alone.
struct TopLevelPlan {
    uint32_t width = 0;
    uint32_t height = 0;
    DdsPixelFormat format = DdsPixelFormat::Dxt5; // as the TGA conversion decodes the format code
    int bytesPerPixel = 4;                        // 4 for a colour pixel, 1 for grey
    uint64_t topLevelBytes = 0;                   // pixel data the top level takes
    uint64_t presentBytes = 0;                    // of those, what the record holds
    uint64_t pixelsAt = 0;                        // where the pixel data begins in the datafile
};
TopLevelPlan PlanTopLevel(const binentry &item, const TextureHeader &header);

// Receives decoded rows in stored order (the first row of blocks first): `count` rows of
// width * bytesPerPixel bytes each, one after the other.
using ImageRows = std::function<void(const uint8_t *rows, size_t count)>;

// Decodes the top level that `plan` describes from the datafile in `in`, strip by strip, into
// `rows`; pixel data the record does not hold decodes as zero bytes. Nothing is logged.
void DecodeTopLevelRows(const TopLevelPlan &plan, FileReader &in, ChannelOrder order, const ImageRows &rows);

// The top level of a texture as one image.
struct TextureImage {
    uint32_t width = 0;
    uint32_t height = 0;
    int bytesPerPixel = 4;       // 4: RGBA8 (or BGRA8, as asked); 1: grey8
    std::vector<uint8_t> pixels; // rows in stored order, width * bytesPerPixel bytes each
};

// Item `index` of `df` decoded to its top level: the header read (a short record logged), an
// unknown format code logged and decoded as DXT5. None when the record has no whole header.
std::optional<TextureImage> DecodeTopLevel(const binfile &df, size_t index, const ByteSource &bytes, ChannelOrder order,
                                           Diagnostics &log);

// Writes the "Texture data" item at `index` as a TGA file named TgaFileName(df, index); the mesh
// export's materials call it for their textures.
template <class Outputs>
bool ConvertTextureToTga(const binfile &df, size_t index, const ByteSource &bytes, Outputs &out, Diagnostics &log);
// The name ConvertTextureToTga writes for the item: its safe output name followed by ".tga";
// empty for an index outside the list.
std::string TgaFileName(const binfile &df, size_t index);

// Replaces as ReplaceTextureFromDds does, with the DDS file's bytes in `dds` and its name (as
// the log shows it) in `ddsName`.
bool ReplaceTextureFromDdsSource(const binfile &df, size_t index, const ByteSource &bytes, const ByteSource &dds,
                                 const std::string &ddsName, MemoryWriter &result, Diagnostics &log);

} // namespace irvane
