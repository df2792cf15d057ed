// The byte layout of a DDS file's head, written once: the magic and the 124-byte header (the
// legacy head, 128 bytes in all), and the 20-byte DX10 extension that follows it when the
// four-character code is "DX10". Offsets count from the file's first byte (head) or the
// extension's; every number is a little-endian u32. Field names are those of the published format.
#pragma once

#include <cstdint>

namespace irvane::dds_format {

namespace head {
inline constexpr uint64_t kMagic = 0;
inline constexpr uint64_t kHeaderSize = 4; // the header's own size; the pixel data follow it
inline constexpr uint64_t kFlags = 8;
inline constexpr uint64_t kHeight = 12;
inline constexpr uint64_t kWidth = 16;
inline constexpr uint64_t kLinearSize = 20; // pitch or linear size
inline constexpr uint64_t kDepth = 24;
inline constexpr uint64_t kMipMapCount = 28;
inline constexpr uint64_t kReserved1 = 32; // eleven values
inline constexpr uint64_t kPixelFormatSize = 76;
inline constexpr uint64_t kPixelFormatFlags = 80;
inline constexpr uint64_t kFourCc = 84;
inline constexpr uint64_t kRgbBitCount = 88;
inline constexpr uint64_t kRedMask = 92;
inline constexpr uint64_t kGreenMask = 96;
inline constexpr uint64_t kBlueMask = 100;
inline constexpr uint64_t kAlphaMask = 104;
inline constexpr uint64_t kCaps = 108;
inline constexpr uint64_t kCaps2 = 112;
inline constexpr uint64_t kCaps3 = 116;
inline constexpr uint64_t kCaps4 = 120;
inline constexpr uint64_t kReserved2 = 124;
inline constexpr uint64_t kSize = 128; // the magic and the header
static_assert(kHeaderSize == kMagic + 4 && kFlags == kHeaderSize + 4 && kHeight == kFlags + 4);
static_assert(kWidth == kHeight + 4 && kLinearSize == kWidth + 4 && kDepth == kLinearSize + 4);
static_assert(kMipMapCount == kDepth + 4 && kReserved1 == kMipMapCount + 4);
static_assert(kPixelFormatSize == kReserved1 + 4 * 11 && kPixelFormatFlags == kPixelFormatSize + 4);
static_assert(kFourCc == kPixelFormatFlags + 4 && kRgbBitCount == kFourCc + 4 && kRedMask == kRgbBitCount + 4);
static_assert(kGreenMask == kRedMask + 4 && kBlueMask == kGreenMask + 4 && kAlphaMask == kBlueMask + 4);
static_assert(kCaps == kAlphaMask + 4 && kCaps2 == kCaps + 4 && kCaps3 == kCaps2 + 4 && kCaps4 == kCaps3 + 4);
static_assert(kReserved2 == kCaps4 + 4 && kSize == kReserved2 + 4);

inline constexpr char kMagicText[] = "DDS ";
inline constexpr uint32_t kHeaderSizeValue = kSize - kHeaderSize;           // 124
inline constexpr uint32_t kPixelFormatSizeValue = kCaps - kPixelFormatSize; // 32
static_assert(sizeof kMagicText - 1 == kHeaderSize - kMagic);
static_assert(kHeaderSizeValue == 124 && kPixelFormatSizeValue == 32);
} // namespace head

// Bits of head::kFlags.
namespace flags {
inline constexpr uint32_t kCaps = 0x1;
inline constexpr uint32_t kHeight = 0x2;
inline constexpr uint32_t kWidth = 0x4;
inline constexpr uint32_t kPitch = 0x8;
inline constexpr uint32_t kPixelFormat = 0x1000;
inline constexpr uint32_t kMipMapCount = 0x20000;
inline constexpr uint32_t kLinearSize = 0x80000;
} // namespace flags

// Bits of head::kPixelFormatFlags.
namespace pixel_format {
inline constexpr uint32_t kAlphaPixels = 0x1;
inline constexpr uint32_t kFourCc = 0x4;
inline constexpr uint32_t kLuminance = 0x20000;
} // namespace pixel_format

// Bits of head::kCaps and head::kCaps2.
namespace caps {
inline constexpr uint32_t kComplex = 0x8;
inline constexpr uint32_t kTexture = 0x1000;
inline constexpr uint32_t kMipMap = 0x400000;
inline constexpr uint32_t kCubeMap = 0x200;   // caps 2
inline constexpr uint32_t kVolume = 0x200000; // caps 2
} // namespace caps

// The DX10 extension, at head::kSize when the four-character code is "DX10".
namespace dx10 {
inline constexpr uint64_t kDxgiFormat = 0;
inline constexpr uint64_t kDimension = 4;
inline constexpr uint64_t kMiscFlags = 8;
inline constexpr uint64_t kArraySize = 12;
inline constexpr uint64_t kMiscFlags2 = 16;
inline constexpr uint64_t kSize = 20;
static_assert(kDimension == kDxgiFormat + 4 && kMiscFlags == kDimension + 4 && kArraySize == kMiscFlags + 4);
static_assert(kMiscFlags2 == kArraySize + 4 && kSize == kMiscFlags2 + 4);

inline constexpr char kFourCcText[] = "DX10";
inline constexpr uint32_t kTexture2d = 3;     // at kDimension
inline constexpr uint32_t kTexture3d = 4;     // at kDimension
inline constexpr uint32_t kTextureCube = 0x4; // a bit of kMiscFlags

// DXGI formats at kDxgiFormat that a texture record can hold: typeless, plain and sRGB.
inline constexpr uint32_t kBc1First = 70, kBc1Last = 72;
inline constexpr uint32_t kBc2First = 73, kBc2Last = 75;
inline constexpr uint32_t kBc3First = 76, kBc3Last = 78;
inline constexpr uint32_t kR8First = 60, kR8Last = 61; // typeless and plain
} // namespace dx10

} // namespace irvane::dds_format
