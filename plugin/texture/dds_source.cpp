#include "texture/dds_source.h"

#include <algorithm>
#include <cstring>

#include "datafile/datafile_state.h"
#include "io/file_stream.h"

namespace irvane {
namespace {

constexpr size_t kHeaderSize = 128; // "DDS " and the 124-byte header
constexpr size_t kDx10Size = 20;

constexpr uint32_t kMipMapCountFlag = 0x20000;
constexpr uint32_t kLinearSizeFlag = 0x80000;
constexpr uint32_t kAlphaPixels = 0x1;
constexpr uint32_t kFourCc = 0x4;
constexpr uint32_t kLuminance = 0x20000;
constexpr uint32_t kCubeMap = 0x200;
constexpr uint32_t kVolume = 0x200000;
constexpr uint32_t kDx10TextureCube = 0x4;
constexpr uint32_t kDx10Texture3d = 4;

// The four-character code as text, up to its first zero byte, with bytes that are not printable
// shown as "?".
std::string FourCcText(const uint8_t *code) {
    std::string text;
    for (int i = 0; i < 4 && code[i] != 0; ++i)
        text += code[i] >= 0x20 && code[i] < 0x7F ? static_cast<char>(code[i]) : '?';
    return text;
}

void Dx10Format(uint32_t dxgi, DdsSource &dds) {
    switch (dxgi) {
    case 70: // BC1, typeless, plain and sRGB
    case 71:
    case 72: dds.format = DdsPixelFormat::Dxt1; break;
    case 73: // BC2
    case 74:
    case 75: dds.format = DdsPixelFormat::Dxt3; break;
    case 76: // BC3
    case 77:
    case 78: dds.format = DdsPixelFormat::Dxt5; break;
    case 60: // R8, typeless and plain
    case 61: dds.format = DdsPixelFormat::Grey; break;
    default: dds.formatName = "DX10 format " + Decimal(dxgi); return;
    }
    dds.formatName = DdsFormatName(*dds.format);
}

void LegacyFormat(const uint8_t *h, DdsSource &dds) {
    const uint32_t flags = LoadU32(h + 80), bits = LoadU32(h + 88);
    if (flags & kFourCc) {
        dds.formatName = FourCcText(h + 84);
        for (DdsPixelFormat f : {DdsPixelFormat::Dxt1, DdsPixelFormat::Dxt3, DdsPixelFormat::Dxt5})
            if (dds.formatName == DdsFormatName(f)) dds.format = f;
        if (dds.formatName.empty()) dds.formatName = "four-character code 0";
        return;
    }
    if ((flags & kLuminance) && !(flags & kAlphaPixels) && bits == 8) {
        dds.format = DdsPixelFormat::Grey;
        dds.formatName = DdsFormatName(DdsPixelFormat::Grey);
        return;
    }
    dds.formatName = "uncompressed " + Decimal(bits) + "-bit";
}

} // namespace

uint64_t LevelBytes(DdsPixelFormat format, uint64_t width, uint64_t height) {
    if (format == DdsPixelFormat::Grey) return width * height; // both below 2^32
    const uint64_t blocks = std::max<uint64_t>(1, (width + 3) / 4) * std::max<uint64_t>(1, (height + 3) / 4);
    const uint64_t blockSize = format == DdsPixelFormat::Dxt1 ? 8 : 16;
    return blocks > (kMostPixelBytes + 1) / blockSize ? kMostPixelBytes + 1 : blocks * blockSize;
}

uint64_t ChainBytes(DdsPixelFormat format, uint32_t width, uint32_t height, uint32_t levels) {
    uint64_t total = 0, w = width, h = height;
    for (uint32_t level = 0; level < levels && total <= kMostPixelBytes; ++level) {
        total += std::min(LevelBytes(format, w, h), kMostPixelBytes + 1);
        w = std::max<uint64_t>(1, w / 2);
        h = std::max<uint64_t>(1, h / 2);
    }
    return std::min(total, kMostPixelBytes + 1);
}

uint32_t FullChainLevels(uint32_t width, uint32_t height) {
    uint32_t levels = 1;
    for (uint32_t side = std::max(width, height); side > 1; side /= 2)
        ++levels;
    return levels;
}

template <class Reader> DdsSource ReadDdsSource(Reader &in) {
    DdsSource dds;
    uint8_t h[kHeaderSize] = {};
    in.Seek(0);
    if (in.Size() < kHeaderSize || in.Read(h, kHeaderSize) < kHeaderSize) return dds;
    const uint32_t headerSize = LoadU32(h + 4), flags = LoadU32(h + 8), linearSize = LoadU32(h + 20),
                   mipcount = LoadU32(h + 28);
    dds.height = LoadU32(h + 12);
    dds.width = LoadU32(h + 16);
    // The header size field may move the pixel data further on, never into the header.
    dds.pixelsAt = std::max<uint64_t>(uint64_t{headerSize} + 4, kHeaderSize);
    dds.flat = !(LoadU32(h + 112) & (kCubeMap | kVolume));
    if ((LoadU32(h + 80) & kFourCc) && std::memcmp(h + 84, "DX10", 4) == 0) {
        uint8_t ext[kDx10Size] = {};
        in.Seek(dds.pixelsAt);
        if (dds.pixelsAt > in.Size() || in.Size() - dds.pixelsAt < kDx10Size || in.Read(ext, kDx10Size) < kDx10Size)
            return dds;
        dds.pixelsAt += kDx10Size;
        Dx10Format(LoadU32(ext), dds);
        const uint32_t arraySize = LoadU32(ext + 12);
        if (LoadU32(ext + 4) == kDx10Texture3d || (LoadU32(ext + 8) & kDx10TextureCube) || arraySize > 1)
            dds.flat = false;
    } else {
        LegacyFormat(h, dds);
    }
    dds.headerComplete = true;

    const DdsPixelFormat sized = dds.format.value_or(DdsPixelFormat::Dxt1);
    const uint64_t top = LevelBytes(sized, dds.width, dds.height);
    if (!(flags & kMipMapCountFlag) && (flags & kLinearSizeFlag) && linearSize > top) {
        // No mip map count flag, yet a linear size beyond the top level: the plug-in's own files
        // count every level there, as the record they came from did.
        dds.levels = std::max<uint32_t>(1, mipcount);
        dds.pixelBytes = std::min<uint64_t>(linearSize, kMostPixelBytes + 1);
        return dds;
    }
    // The documented reading: the count only with its flag, and the linear size of the top level
    // at most; each level's size follows from the picture's.
    dds.levels = (flags & kMipMapCountFlag) ? std::max<uint32_t>(1, mipcount) : 1;
    dds.pixelBytes = ChainBytes(sized, dds.width, dds.height, std::min(dds.levels, 64u));
    return dds;
}

template DdsSource ReadDdsSource(FileReader &);
template DdsSource ReadDdsSource(SpanReader &);

} // namespace irvane
