// Texture records to TGA files: the top level decoded from DXT, or grey bytes through a palette.
#include <algorithm>
#include <vector>

#include "core/state.h"
#include "datafile/datafile_state.h"
#include "texture/dxt.h"
#include "texture/texture.h"
#include "texture/texture_header.h"
#include "texture/tga.h"

namespace irvane {
namespace {

// Grey rows are read in chunks of about this many bytes.
constexpr uint64_t kGreyChunk = 1 << 20;
// Missing pixel data up to this many bytes is always written blank.
constexpr uint64_t kMostBlank = 1 << 20;

// Bytes of pixel data still unread of the record; reads stop there, the rest is zeros.
class BoundedPixels {
public:
    explicit BoundedPixels(uint64_t present) : left_(present) {}
    void Next(uint8_t *dst, size_t n) {
        const size_t take = static_cast<size_t>(std::min<uint64_t>(n, left_));
        const size_t got = DatafileStream->Read(dst, take);
        std::fill(dst + got, dst + n, uint8_t{0});
        left_ -= take;
    }

private:
    uint64_t left_;
};

void WriteDxtRows(DxtFormat format, const TextureHeader &texture, uint64_t present, TgaWriter &out) {
    const uint32_t width = texture.width, height = texture.height;
    std::vector<uint8_t> blocks(DxtBlockRowSize(format, width));
    std::vector<uint8_t> strip(out.RowBytes() * 4);
    BoundedPixels pixels(present);
    // The decoders' buffer runs bottom-up and the TGA writer reverses it, so the file's rows are
    // the image's rows from the first row of blocks on: each strip goes out as decoded.
    for (uint32_t y = 0; y < height; y += 4) {
        pixels.Next(blocks.data(), blocks.size());
        const int rows = static_cast<int>(std::min<uint32_t>(4, height - y));
        uint8_t *rowStarts[4] = {};
        for (int j = 0; j < rows; ++j)
            rowStarts[j] = strip.data() + out.RowBytes() * static_cast<size_t>(j);
        DecodeDxtBlockRow(format, blocks.data(), width, rows, rowStarts, 4);
        out.Rows(strip.data(), static_cast<size_t>(rows));
    }
}

// Grey bytes go to the file unchanged, first stored row first, as the DXT rows do.
void WriteGreyRows(const TextureHeader &texture, uint64_t present, TgaWriter &out) {
    const uint64_t width = texture.width, height = texture.height;
    if (width == 0 || height == 0) return;
    const uint64_t rowsPerChunk = std::max<uint64_t>(1, kGreyChunk / width);
    std::vector<uint8_t> chunk(static_cast<size_t>(std::min(rowsPerChunk, height) * width));
    BoundedPixels pixels(present);
    for (uint64_t row = 0; row < height; row += rowsPerChunk) {
        const uint64_t rows = std::min(rowsPerChunk, height - row);
        pixels.Next(chunk.data(), static_cast<size_t>(rows * width));
        out.Rows(chunk.data(), static_cast<size_t>(rows));
    }
}

} // namespace

std::string TgaFileName(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= CurrentDatafile.items.size()) return "";
    return OutputName(CurrentDatafile.items[static_cast<size_t>(index)], static_cast<size_t>(index)) + ".tga";
}

bool ConvertTextureToTga(int32_t index) {
    const binentry *item = ItemAt(index);
    if (!item) return false;
    DatafileStreamScope stream(CurrentDatafile.path);
    const std::string fileName = TgaFileName(index);
    Log("+ Extracting " + fileName);
    TextureHeader texture;
    if (!ReadTextureHeader(*item, texture)) return false;
    if (texture.width > kTgaMostPixels || texture.height > kTgaMostPixels) {
        Log("! The texture " + item->name + " is " + Decimal(texture.width) + "x" + Decimal(texture.height) +
            " pixels, more than a TGA file can hold.");
        return false;
    }

    const DdsPixelFormat pixels = TgaPixelFormat(texture.formatcode);
    if (!PixelFormatOfCode(texture.formatcode))
        Log("! Unknown filetype " + Decimal(texture.formatcode) + ", assuming DXT5.");
    const bool grey = pixels == DdsPixelFormat::Grey;
    const DxtFormat format = DxtOf(pixels);
    const uint64_t topLevel = grey ? uint64_t{texture.width} * texture.height
                                   : (uint64_t{texture.height} + 3) / 4 * DxtBlockRowSize(format, texture.width);
    const uint64_t present = std::min(PixelBytesInRecord(*item, texture), topLevel);
    // A picture made mostly of blanks is no use and may be huge: it is not written when less than
    // a sixteenth of the top level is there and more than kMostBlank bytes of it are missing.
    if (present < topLevel / 16 && topLevel - present > kMostBlank) {
        Log("! The pixel data of " + item->name + " holds " + Decimal(static_cast<int64_t>(present)) + " of the " +
            Decimal(static_cast<int64_t>(topLevel)) + " bytes of its top level; nothing written.");
        return false;
    }
    if (present < topLevel)
        Log("- The pixel data of " + item->name + " holds " + Decimal(static_cast<int64_t>(present)) + " of the " +
            Decimal(static_cast<int64_t>(topLevel)) + " bytes of its top level; the rest is written blank.");

    TgaWriter out(fileName, texture.width, texture.height, grey ? 8 : 32);
    if (grey)
        WriteGreyRows(texture, present, out);
    else
        WriteDxtRows(format, texture, present, out);
    out.Close();
    return true;
}

} // namespace irvane
