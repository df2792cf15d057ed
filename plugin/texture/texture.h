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
// `rows`, with DXT colours widened by `expansion`; pixel data the record does not hold decodes
// as zero bytes. Nothing is logged.
void DecodeTopLevelRows(const TopLevelPlan &plan, FileReader &in, ChannelOrder order, const ImageRows &rows,
                        ColourExpansion expansion = ColourExpansion::LowBitsZero);

// Whether the record holds enough of the top level to be worth a picture: false (after a "! "
// line) when less than a sixteenth of it is there and more than 1 MiB is missing; a "- " line
// when some of it is missing, which decodes blank.
bool EnoughPixels(const binentry &item, const TopLevelPlan &plan, Diagnostics &log);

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
                                           Diagnostics &log,
                                           ColourExpansion expansion = ColourExpansion::LowBitsZero);

// The top level as RGBA8 pixels, grey widened to opaque grey, the first stored row at the top as
// a DDS file shows it; otherwise as DecodeTopLevel.
std::optional<TextureImage> DecodeTopLevelRgba(const binfile &df, size_t index, const ByteSource &bytes,
                                               ColourExpansion expansion, Diagnostics &log);

// The "Texture data" item at `index` as a PNG file in memory: its top level, RGBA, colours
// widened as reference decoders do, the first stored row at the top. None (after a "! " line)
// when the record has no whole header, holds too little of its pixels (EnoughPixels), or the
// picture is empty or too large for the encoder.
std::optional<std::vector<uint8_t>> TexturePng(const binfile &df, size_t index, const ByteSource &bytes,
                                               Diagnostics &log);
// Writes that PNG file as PngFileName(df, index), logging "+ Extracting NAME.png".
template <class Outputs>
bool ConvertTextureToPng(const binfile &df, size_t index, const ByteSource &bytes, Outputs &out, Diagnostics &log);
// The item's safe output name followed by ".png"; empty for an index outside the list.
std::string PngFileName(const binfile &df, size_t index);
// The RGBA bytes TexturePng holds at once for a texture of this head: what budgets count.
uint64_t PngPixelBytes(const TextureHeader &header);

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
