// Texture resources: DDS files out and in, a mip level decoded to an image, and TGA files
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
#include "datafile/resource_types.h"
#include "engine/byte_source.h"
#include "engine/diagnostics.h"
#include "io/file_stream.h"
#include "texture/texture_header.h"

namespace irvane {

// The order of the bytes of one decoded colour pixel: RGBA for images handed out, BGRA as TGA
// files store them. Grey pixels are one byte whatever the order.
enum class ChannelOrder { Rgba, Bgra };

// What one mip level of a texture decodes to, from its header and its record alone.
struct LevelPlan {
    uint32_t level = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    DdsPixelFormat format = DdsPixelFormat::Dxt5; // as the TGA conversion decodes the format code
    int bytesPerPixel = 4;                        // 4 for a colour pixel, 1 for grey
    uint64_t levelBytes = 0;                      // pixel data the level takes
    uint64_t presentBytes = 0;                    // of those, what the record holds
    uint64_t pixelsAt = 0;                        // where the level's pixel data begins in the datafile
};
// Level `level` of the chain the header's top level begins: each level halves both sides down
// to 1 and follows the one above it in the pixel data, DXT levels taking whole blocks of 4 by 4
// (at least one each way), grey ones a byte a pixel. None when its size or offset does not fit
// 64 bits, which no record holds.
std::optional<LevelPlan> PlanLevel(const binentry &item, const TextureHeader &header, uint32_t level);
// Level 0, which always fits.
LevelPlan PlanTopLevel(const binentry &item, const TextureHeader &header);

// Receives decoded rows in stored order (the first row of blocks first): `count` rows of
// width * bytesPerPixel bytes each, one after the other.
using ImageRows = std::function<void(const uint8_t *rows, size_t count)>;

// Decodes the level that `plan` describes from the datafile in `in`, strip by strip, into
// `rows`, with DXT colours widened by `expansion`; pixel data the record does not hold decodes
// as zero bytes. Nothing is logged.
void DecodeLevelRows(const LevelPlan &plan, FileReader &in, ChannelOrder order, const ImageRows &rows,
                     ColourExpansion expansion = ColourExpansion::LowBitsZero);

// Whether the record holds enough of the top level to be worth a picture: false (after a "! "
// line) when less than a sixteenth of it is there and more than 1 MiB is missing; a "- " line
// when some of it is missing, which decodes blank.
bool EnoughPixels(const binentry &item, const LevelPlan &plan, Diagnostics &log);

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

// Mip level `level` as RGBA8 pixels, grey widened to opaque grey, the first stored row at the
// top as a DDS file shows it, pixel data the record does not hold blank; otherwise as
// DecodeTopLevel. None (after a "! " line) as well for a level PlanLevel has none of. The caller
// sees to it that the level is one the head states and its picture fits in memory.
std::optional<TextureImage> DecodeLevelRgba(const binfile &df, size_t index, const ByteSource &bytes, uint32_t level,
                                            ColourExpansion expansion, Diagnostics &log);
// The level `plan` describes as DecodeLevelRgba makes it, from the datafile in `in`.
TextureImage DecodePlanRgba(const LevelPlan &plan, FileReader &in, ColourExpansion expansion);
// The top level so.
inline std::optional<TextureImage> DecodeTopLevelRgba(const binfile &df, size_t index, const ByteSource &bytes,
                                                      ColourExpansion expansion, Diagnostics &log) {
    return DecodeLevelRgba(df, index, bytes, 0, expansion, log);
}

// The bytes DecodePlanRgba holds for the level: its picture and the row buffers of its decoding.
uint64_t PlanRgbaBytes(const LevelPlan &plan);

// The most bytes of pictures one export or preview may hold or write: 64 times the datafile's
// size, at least 256 MiB, so that a small datafile cannot ask for any amount.
uint64_t PictureBudget(uint64_t datafileSize);

// A texture level's picture for a preview, with what the head says of the texture.
struct LevelPicture {
    TextureImage image;     // RGBA8, the first stored row at the top
    uint32_t mipLevels = 0; // the levels the head states, cut to those its size allows
    uint32_t formatcode = 0;
};
// Mip level `level` of the "Texture data" item at `index` as DecodeLevelRgba makes it, what it
// holds (PlanRgbaBytes) taken off `budget`. None (after a "! " line) when the record has no whole
// head, the texture has a side of 0, the level is not one the head states (level 0 always is)
// or it would hold more than is left of `budget`. Pixel data the record lacks is blank, after a
// "- " line. Safe on arbitrary records.
std::optional<LevelPicture> PreviewLevelRgba(const binfile &df, size_t index, const ByteSource &bytes, uint32_t level,
                                             uint64_t &budget, Diagnostics &log);
// A texture level as a preview shows it, or why a caller may not ask for it.
struct TextureLevelPreview {
    std::optional<LevelPicture> picture;
    std::string badCall; // a level below the top that the head does not state: the caller's error
};
// Level `level` of the "Texture data" item at `index` as PreviewLevelRgba makes it, within
// PictureBudget of the datafile. A level below the top that the head states not (as many as
// its size allows) is a bad call, without a line; a head too short to state any is logged as
// the top level's decoding logs it.
TextureLevelPreview PreviewTexture(const binfile &df, size_t index, const ByteSource &bytes, uint32_t level,
                                   Diagnostics &log);

// The "Texture data" item at `index` as a PNG file in memory: its top level, RGBA (8-bit grey for
// a grey texture), colours widened as reference decoders do, the first stored row at the top.
// None (after a "! " line) when the record has no whole header, holds too little of its pixels
// (EnoughPixels), or the picture is empty or too large for the encoder.
std::optional<std::vector<uint8_t>> TexturePng(const binfile &df, size_t index, const ByteSource &bytes,
                                               Diagnostics &log);
// Writes that PNG file as PngFileName(df, index), logging "+ Extracting NAME.png", encoding it as
// the strips are decoded (a few rows at a time in memory), deflated on up to `threads` threads.
template <class Outputs>
bool ConvertTextureToPng(const binfile &df, size_t index, const ByteSource &bytes, Outputs &out, Diagnostics &log,
                         unsigned threads = 1);
// The item's safe output name followed by ".png"; empty for an index outside the list.
std::string PngFileName(const binfile &df, size_t index);
// The RGBA bytes TexturePng holds at once for a texture of this head: what budgets count (the
// largest value when they do not fit 64 bits).
uint64_t PngPixelBytes(const TextureHeader &header);
// The RGBA bytes of a picture of this size, likewise.
uint64_t RgbaBytes(uint32_t width, uint32_t height);

// Writes the "Texture data" item at `index` as a TGA file named TgaFileName(df, index); the mesh
// export's materials call it for their textures.
template <class Outputs>
bool ConvertTextureToTga(const binfile &df, size_t index, const ByteSource &bytes, Outputs &out, Diagnostics &log);
// The name ConvertTextureToTga writes for the item: its safe output name followed by ".tga";
// empty for an index outside the list.
std::string TgaFileName(const binfile &df, size_t index);

// Writes a "Texture data" item as a DDS file named after it (and as a PNG file when asked).
template <class Outputs>
bool ExtractTextureDds(const binfile &df, size_t index, const ByteSource &bytes, Outputs &out, Diagnostics &log,
                       AlsoWrite also = {});
// Builds a new "Texture data" record from a DDS file and the item's old record.
bool ReplaceTextureFromDds(const binfile &df, size_t index, const ByteSource &bytes, const std::string &ddsPath,
                           MemoryWriter &result, Diagnostics &log);
// Replaces as ReplaceTextureFromDds does, with the DDS file's bytes in `dds` and its name (as
// the log shows it) in `ddsName`.
bool ReplaceTextureFromDdsSource(const binfile &df, size_t index, const ByteSource &bytes, const ByteSource &dds,
                                 const std::string &ddsName, MemoryWriter &result, Diagnostics &log);

// The sides and mip count a rebuilt texture record states.
struct NewTextureSize {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t levels = 0;
};
// Lays the rebuilt record of `item` into `result`: the old record up to its pixel byte count, then
// `pixelBytes` bytes that `fillPixels` writes, then the old 60-byte trailer from `trailerAt`, with
// the size field, the head's and the trailer's sides and mip count and the pixel byte count set
// anew. False when the datafile in `data` ended before the old bytes did.
bool LayTextureRecord(const binentry &item, FileReader &data, int64_t trailerAt, const NewTextureSize &size,
                      uint64_t pixelBytes, MemoryWriter &result, const std::function<void(uint8_t *)> &fillPixels);
// "512x256 (10 mips) DXT1", as the replacements log a texture.
std::string TextureLine(uint32_t width, uint32_t height, uint32_t mips, const std::string &format);

// Builds a new "Texture data" record from the file at `path`: a DDS file as ReplaceTextureFromDds
// takes it, or a PNG or TGA picture of the texture's size, encoded to its pixel format and mip
// levels on at most `threads` threads (0: as many as the machine has, at most 16).
bool ReplaceTexture(const binfile &df, size_t index, const ByteSource &bytes, const std::string &path,
                    MemoryWriter &result, Diagnostics &log, unsigned threads = 0);

// Replaces the texture at `index` with the PNG or TGA picture in `picture` (its name as the log
// shows it in `name`): the picture must be the texture's size; it is encoded to the texture's
// pixel format with the texture's mip count, each level filtered down from the picture, into
// the record ReplaceTextureFromDds builds. `threads` bounds the encoding's threads.
bool ReplaceTextureFromPictureSource(const binfile &df, size_t index, const ByteSource &bytes,
                                     const ByteSource &picture, const std::string &name, bool tga, MemoryWriter &result,
                                     Diagnostics &log, unsigned threads);

} // namespace irvane
