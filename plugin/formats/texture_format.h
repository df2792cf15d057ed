// The byte layout of a "Texture data" payload, written once: the 75-byte head, the pixel data,
// the 60-byte trailer, and the format and kind codes the head holds. Offsets count from the
// payload's first byte (head) or the trailer's; every number is a little-endian u32.
#pragma once

#include <cstdint>

#include "formats/datafile_format.h"

namespace irvane::texture_format {

// The head, at the payload's first byte. Bytes between the named fields are not interpreted.
namespace head {
inline constexpr uint64_t kWidth = 0;
inline constexpr uint64_t kHeight = 4;
inline constexpr uint64_t kFormatCode = 12;
inline constexpr uint64_t kMipCount = 24;
inline constexpr uint64_t kKindCode = 56;
inline constexpr uint64_t kPixelBytes = 71; // bytes of pixel data between the head and the trailer
inline constexpr uint64_t kSize = 75;
static_assert(kHeight == kWidth + 4 && kFormatCode == kHeight + 8 && kMipCount == kFormatCode + 12);
static_assert(kKindCode == kMipCount + 4 + 28 && kPixelBytes == kKindCode + 4 + 11);
static_assert(kSize == kPixelBytes + 4);
} // namespace head

// The trailer, right after the pixel data: the last bytes of the record.
namespace trailer {
inline constexpr uint64_t kWidth = 8;
inline constexpr uint64_t kHeight = 12;
inline constexpr uint64_t kMipCount = 20;
inline constexpr uint64_t kSize = 60;
static_assert(kHeight == kWidth + 4 && kMipCount == kHeight + 8 && kMipCount + 4 <= kSize);
} // namespace trailer

// The record's bytes before the pixel data, beyond the name: the record head, the marker, the id,
// the repeated type id and the texture head (a replacement copies them from the old record).
inline constexpr uint64_t kRecordLead = datafile_format::record::kPayloadLead + head::kSize;
static_assert(kRecordLead == 96);

// The format code at head::kFormatCode.
namespace format_code {
inline constexpr uint32_t kDxt1 = 1; // 1, 2 and 3 are all DXT1
inline constexpr uint32_t kDxt1b = 2;
inline constexpr uint32_t kDxt1c = 3;
inline constexpr uint32_t kDxt3 = 4;
inline constexpr uint32_t kDxt5 = 5;
inline constexpr uint32_t kGrey = 7; // 8-bit grey, one byte a pixel
} // namespace format_code

// The kind code at head::kKindCode, which with the format code decides the DDS pixel format.
namespace kind_code {
inline constexpr uint32_t kGreyAllowed = 3; // the one kind where format code 7 is grey
inline constexpr uint32_t kDxt5Mostly = 4;  // DXT5 for every format code but 2
inline constexpr uint32_t kFirstUnknown = 5;
} // namespace kind_code

} // namespace irvane::texture_format
