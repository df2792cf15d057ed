// The byte layout of a forge archive, written once: the header, the directory, the table
// descriptor, the entry and record tables, the FILEDATA container and its block containers.
// Offsets are counted from the start of the part they belong to; every number is little-endian.
// The loader, the extractor, the rebuilds and the test fixture builders all take them from here.
#pragma once

#include <cstdint>

namespace irvane::forge_format {

// Header, at offset 0.
namespace header {
inline constexpr uint64_t kMagic = 0;
inline constexpr uint64_t kMagicSize = 9; // "scimitar" and a NUL
inline constexpr uint64_t kWords = 9;     // five u32
inline constexpr uint64_t kWordCount = 5;
inline constexpr uint64_t kDirectoryOffset = 13; // the second word
inline constexpr uint64_t kEnd = 29;
static_assert(kWords == kMagic + kMagicSize);
static_assert(kDirectoryOffset == kWords + 4);
static_assert(kEnd == kWords + 4 * kWordCount);
inline constexpr uint8_t kMagicBytes[kMagicSize] = {'s', 'c', 'i', 'm', 'i', 't', 'a', 'r', 0};
} // namespace header

// Where the directory lies in every archive a remove handles (the stretch before it is copied).
inline constexpr uint64_t kRemoveDirectoryAt = 1046;

// Directory, at the header's directory offset.
namespace directory {
inline constexpr uint64_t kFileCount = 0;
inline constexpr uint64_t kWords = 4; // six u32, kept
inline constexpr uint64_t kWordCount = 6;
inline constexpr uint64_t kMark = 24;       // the sixth word; a remove writes kMarkValue
inline constexpr uint64_t kCountAgain = 28; // not read; a remove writes the new count
inline constexpr uint64_t kDescriptorOffset = 32;
inline constexpr uint64_t kSize = 36;
inline constexpr uint32_t kMarkValue = 5000;
static_assert(kWords == kFileCount + 4);
static_assert(kMark == kWords + 4 * (kWordCount - 1));
static_assert(kCountAgain == kWords + 4 * kWordCount);
static_assert(kDescriptorOffset == kCountAgain + 4);
static_assert(kSize == kDescriptorOffset + 4);
} // namespace directory

// Table descriptor, at the directory's descriptor offset.
namespace descriptor {
inline constexpr uint64_t kCount = 0;    // not read; a remove writes the new count
inline constexpr uint64_t kCarried1 = 4; // 4 bytes
inline constexpr uint64_t kEntryTableOffset = 8;
inline constexpr uint64_t kCarried2 = 12; // 16 bytes
inline constexpr uint64_t kMark = 28;     // not read; a remove writes kMarkValue
inline constexpr uint64_t kRecordTableOffset = 32;
inline constexpr uint64_t kCarried3 = 36; // 12 bytes, kWord among them
inline constexpr uint64_t kWord = 40;
inline constexpr uint64_t kSize = 48;
inline constexpr uint32_t kMarkValue = 4999;
static_assert(kEntryTableOffset == kCarried1 + 4);
static_assert(kMark == kCarried2 + 16);
static_assert(kRecordTableOffset == kMark + 4);
static_assert(kCarried3 == kRecordTableOffset + 4 && kSize == kCarried3 + 12);
static_assert(kWord == kCarried3 + 4);
} // namespace descriptor

// One entry-table record.
namespace entry {
inline constexpr uint64_t kDataOffset = 0;
inline constexpr uint64_t kSecondWord = 4;
inline constexpr uint64_t kThirdWord = 8;
inline constexpr uint64_t kDataSize = 12;
inline constexpr uint64_t kSize = 16;
static_assert(kSecondWord == kDataOffset + 4 && kThirdWord == kSecondWord + 4 && kDataSize == kThirdWord + 4);
static_assert(kSize == kDataSize + 4);
} // namespace entry

// One record-table record.
namespace record {
inline constexpr uint64_t kPackedSize = 0;
inline constexpr uint64_t kQuadword = 4;
inline constexpr uint64_t kHeadWords = 12; // four u32
inline constexpr uint64_t kNext = 28;
inline constexpr uint64_t kPrevious = 32;
inline constexpr uint64_t kAuxWord = 36;
inline constexpr uint64_t kUnixTime = 40;
inline constexpr uint64_t kName = 44;
inline constexpr uint64_t kNameSize = 128;
inline constexpr uint64_t kTailWords = 172; // four u32
inline constexpr uint64_t kSize = 188;
static_assert(kQuadword == kPackedSize + 4 && kHeadWords == kQuadword + 8 && kNext == kHeadWords + 16);
static_assert(kPrevious == kNext + 4 && kAuxWord == kPrevious + 4 && kUnixTime == kAuxWord + 4);
static_assert(kName == kUnixTime + 4 && kTailWords == kName + kNameSize && kSize == kTailWords + 16);
} // namespace record

// FILEDATA container, at an entry's data offset.
namespace filedata {
inline constexpr uint64_t kMark = 0;
inline constexpr uint64_t kMarkSize = 8; // "FILEDATA", no terminator
inline constexpr uint64_t kName = 8;     // the entry name, NUL-padded up to kThirdWord
inline constexpr uint64_t kThirdWord = 391;
inline constexpr uint64_t kPayloadSize = 395; // bytes from kHeadSize to the data container's end
inline constexpr uint64_t kQuadword = 399;
inline constexpr uint64_t kZeros = 407; // two u32 0
inline constexpr uint64_t kFirstFlag = 415;
inline constexpr uint64_t kKind = 419;
inline constexpr uint64_t kKindAgain = 423;
inline constexpr uint64_t kZero = 427;
inline constexpr uint64_t kUnixTime = 431;
inline constexpr uint64_t kZeroTail = 435; // a u32 0 and a byte 0
inline constexpr uint64_t kHeadSize = 440; // the index container begins here
// Rebuilt containers are padded to, and moved containers placed on, multiples of this.
inline constexpr uint32_t kAlignment = 2048;
static_assert(kName == kMark + kMarkSize);
static_assert(kPayloadSize == kThirdWord + 4 && kQuadword == kPayloadSize + 4 && kZeros == kQuadword + 8);
static_assert(kFirstFlag == kZeros + 8 && kKind == kFirstFlag + 4 && kKindAgain == kKind + 4);
static_assert(kZero == kKindAgain + 4 && kUnixTime == kZero + 4 && kZeroTail == kUnixTime + 4);
static_assert(kHeadSize == kZeroTail + 5);
inline constexpr char kMarkText[] = "FILEDATA";
// The words at kFirstFlag and kKind (and kKindAgain): one pair for the archive's first entry,
// another for every other entry.
inline constexpr uint32_t kFirstEntryFlag = 1;
inline constexpr uint32_t kOtherEntryFlag = 0;
inline constexpr uint32_t kFirstEntryKind = 2;
inline constexpr uint32_t kOtherEntryKind = 4;
static_assert(sizeof kMarkText - 1 == kMarkSize);
} // namespace filedata

// Block container: the index container and the data container of a FILEDATA container.
namespace block {
inline constexpr uint64_t kIdent = 0; // two u32
inline constexpr uint64_t kVersion = 8;
inline constexpr uint64_t kCompression = 10; // one byte
inline constexpr uint64_t kMaxLength = 11;
inline constexpr uint64_t kMaxLengthAgain = 13;
inline constexpr uint64_t kCount = 15;
inline constexpr uint64_t kSizes = 17; // per block a u16 unpacked and a u16 packed size
inline constexpr uint64_t kSizePair = 4;
inline constexpr uint64_t kLeadWord = 4;           // before every block's bytes
inline constexpr uint32_t kIdentLow = 0x57FBAA33;  // bytes 33 AA FB 57
inline constexpr uint32_t kIdentHigh = 0x1004FA99; // bytes 99 FA 04 10
inline constexpr uint16_t kVersionValue = 1;
inline constexpr uint32_t kMaxBlockLength = 32768;
inline constexpr uint8_t kLzo1x = 1;
inline constexpr uint8_t kLzo2a = 2;
static_assert(kVersion == kIdent + 8 && kCompression == kVersion + 2 && kMaxLength == kCompression + 1);
static_assert(kMaxLengthAgain == kMaxLength + 2 && kCount == kMaxLengthAgain + 2 && kSizes == kCount + 2);
} // namespace block

} // namespace irvane::forge_format
