/*
 * Turns a DDS header into a DdsSource and works out how many bytes mip levels take. ReadDdsSource
 * takes size and pixel position from the fixed header, lets either the DX10 extension or the older
 * pixel-format fields decide the format, then settles levels and pixelBytes by one of two
 * readings. The byte total it reports stops at kMostPixelBytes + 1, so an absurd header gives a
 * recognisably oversized number, not a wrapped one.
 */
#include "texture/dds_source.h"

#include <algorithm>
#include <cstring>

#include "datafile/binfile.h"
#include "formats/dds_format.h"
#include "io/file_stream.h"

namespace irvane {
namespace {

namespace head = dds_format::head;
namespace dx10 = dds_format::dx10;
namespace flags = dds_format::flags;
namespace pf = dds_format::pixel_format;
namespace caps = dds_format::caps;

// The four-character code as text, up to its first zero byte, with bytes that are not printable
// shown as "?".
std::string FourCcText(const uint8_t *code) {
    std::string text;
    for (int i = 0; i < 4 && code[i] != 0; ++i)
        text += code[i] >= 0x20 && code[i] < 0x7F ? static_cast<char>(code[i]) : '?';
    return text;
}

void Dx10Format(uint32_t dxgi, DdsSource &dds) {
    const auto within = [dxgi](uint32_t first, uint32_t last) { return dxgi >= first && dxgi <= last; };
    if (within(dx10::kBc1First, dx10::kBc1Last)) {
        dds.format = DdsPixelFormat::Dxt1;
    } else if (within(dx10::kBc2First, dx10::kBc2Last)) {
        dds.format = DdsPixelFormat::Dxt3;
    } else if (within(dx10::kBc3First, dx10::kBc3Last)) {
        dds.format = DdsPixelFormat::Dxt5;
    } else if (within(dx10::kR8First, dx10::kR8Last)) {
        dds.format = DdsPixelFormat::Grey;
    } else {
        dds.formatName = "DX10 format " + Decimal(dxgi);
        // Must leave here: `format` is still empty, and the line after the chain dereferences it.
        return;
    }
    dds.formatName = DdsFormatName(*dds.format);
}

void LegacyFormat(const uint8_t *h, DdsSource &dds) {
    const uint32_t pixelFlags = LoadU32(h + head::kPixelFormatFlags), bits = LoadU32(h + head::kRgbBitCount);
    if (pixelFlags & pf::kFourCc) {
        dds.formatName = FourCcText(h + head::kFourCc);
        // A code that matches none of the three, such as "DXT2", stays as the name while `format`
        // remains empty.
        for (DdsPixelFormat f : {DdsPixelFormat::Dxt1, DdsPixelFormat::Dxt3, DdsPixelFormat::Dxt5})
            if (dds.formatName == DdsFormatName(f)) dds.format = f;
        if (dds.formatName.empty()) dds.formatName = "four-character code 0";
        return;
    }
    if ((pixelFlags & pf::kLuminance) && !(pixelFlags & pf::kAlphaPixels) && bits == 8) {
        dds.format = DdsPixelFormat::Grey;
        dds.formatName = DdsFormatName(DdsPixelFormat::Grey);
        return;
    }
    dds.formatName = "uncompressed " + Decimal(bits) + "-bit";
}

} // namespace

uint64_t LevelBytes(DdsPixelFormat format, uint64_t width, uint64_t height) {
    if (format == DdsPixelFormat::Grey) return width * height; // both below 2^32
    // Sides round up to whole blocks: 5 by 5 pixels make 2 by 2 blocks, 32 bytes in DXT1.
    const uint64_t blocks = std::max<uint64_t>(1, (width + 3) / 4) * std::max<uint64_t>(1, (height + 3) / 4);
    const uint64_t blockSize = DxtBlockSize(DxtOf(format));
    // Compared by division because the product can wrap: two sides of 2^32 - 1 give 2^60 blocks,
    // and 16 bytes each would come to 2^64, which is 0.
    return blocks > (kMostPixelBytes + 1) / blockSize ? kMostPixelBytes + 1 : blocks * blockSize;
}

uint64_t ChainBytes(DdsPixelFormat format, uint32_t width, uint32_t height, uint32_t levels) {
    uint64_t total = 0, w = width, h = height;
    // Stops once the total passes the limit; with each level capped too, the sum cannot overflow.
    // DXT1 at 8 by 4 with 3 levels adds 16, 8 and 8 bytes. Levels past 1 by 1 still add their
    // minimum size.
    for (uint32_t level = 0; level < levels && total <= kMostPixelBytes; ++level) {
        total += std::min(LevelBytes(format, w, h), kMostPixelBytes + 1);
        w = std::max<uint64_t>(1, w / 2);
        h = std::max<uint64_t>(1, h / 2);
    }
    return std::min(total, kMostPixelBytes + 1);
}

uint32_t FullChainLevels(uint32_t width, uint32_t height) {
    uint32_t levels = 1;
    // The longer side decides: 5 by 3 goes 5, 2, 1 and gives 3 levels. A zero size gives 1.
    for (uint32_t side = std::max(width, height); side > 1; side /= 2)
        ++levels;
    return levels;
}

template <class Reader> DdsSource ReadDdsSource(Reader &in) {
    DdsSource dds;
    uint8_t h[head::kSize] = {};
    in.Seek(0);
    if (in.Size() < head::kSize || in.Read(h, head::kSize) < head::kSize) return dds;
    const uint32_t headerSize = LoadU32(h + head::kHeaderSize), headerFlags = LoadU32(h + head::kFlags),
                   linearSize = LoadU32(h + head::kLinearSize), mipcount = LoadU32(h + head::kMipMapCount);
    dds.height = LoadU32(h + head::kHeight);
    dds.width = LoadU32(h + head::kWidth);
    // The header size field may move the pixel data further on, never into the header.
    dds.pixelsAt = std::max<uint64_t>(uint64_t{headerSize} + head::kHeaderSize, head::kSize);
    dds.flat = !(LoadU32(h + head::kCaps2) & (caps::kCubeMap | caps::kVolume));
    if ((LoadU32(h + head::kPixelFormatFlags) & pf::kFourCc) &&
        std::memcmp(h + head::kFourCc, dx10::kFourCcText, 4) == 0) {
        uint8_t ext[dx10::kSize] = {};
        in.Seek(dds.pixelsAt);
        // The position is compared first, since the unsigned subtraction would wrap for one beyond
        // the end. A cut-off extension returns with headerComplete still false.
        if (dds.pixelsAt > in.Size() || in.Size() - dds.pixelsAt < dx10::kSize ||
            in.Read(ext, dx10::kSize) < dx10::kSize)
            return dds;
        dds.pixelsAt += dx10::kSize;
        Dx10Format(LoadU32(ext + dx10::kDxgiFormat), dds);
        const uint32_t arraySize = LoadU32(ext + dx10::kArraySize);
        if (LoadU32(ext + dx10::kDimension) == dx10::kTexture3d ||
            (LoadU32(ext + dx10::kMiscFlags) & dx10::kTextureCube) || arraySize > 1)
            dds.flat = false;
    } else {
        LegacyFormat(h, dds);
    }
    dds.headerComplete = true;

    // An unsupported format is sized as DXT1 just so that the sums below have a block size;
    // `format` itself stays empty.
    const DdsPixelFormat sized = dds.format.value_or(DdsPixelFormat::Dxt1);
    const uint64_t top = LevelBytes(sized, dds.width, dds.height);
    // For a 256 by 256 DXT1 picture the top level is 32768 bytes, so an unflagged file with a
    // linear size of 43704 takes this branch, and one with exactly 32768 does not.
    if (!(headerFlags & flags::kMipMapCount) && (headerFlags & flags::kLinearSize) && linearSize > top) {
        // No mip map count flag, yet a linear size beyond the top level: the plug-in's own files
        // count every level there, as the record they came from did.
        dds.levels = std::max<uint32_t>(1, mipcount);
        dds.pixelBytes = std::min<uint64_t>(linearSize, kMostPixelBytes + 1);
        return dds;
    }
    // The documented reading: the count only with its flag, and the linear size of the top level
    // at most; each level's size follows from the picture's.
    dds.levels = (headerFlags & flags::kMipMapCount) ? std::max<uint32_t>(1, mipcount) : 1;
    // A 32-bit side needs at most 32 levels to reach 1, so the cap of 64 cuts no real chain but
    // keeps a huge stated count from driving a long loop. `levels` keeps the stated count.
    dds.pixelBytes = ChainBytes(sized, dds.width, dds.height, std::min(dds.levels, 64u));
    return dds;
}

// The template's body is visible only in this source file, so another reader type needs its own
// instantiation here to link.
template DdsSource ReadDdsSource(FileReader &);
template DdsSource ReadDdsSource(SpanReader &);

} // namespace irvane
