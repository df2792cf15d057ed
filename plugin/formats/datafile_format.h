// The byte layout of a datafile resource record and of the string package payload, written
// once. Offsets are counted from the record's first byte; every number is little-endian.
#pragma once

#include <cstdint>

namespace irvane::datafile_format {

// Resource record: type id, size, name length, name, extension marker, [extension block], id,
// type id again, payload. `size` counts from the id to the record's end.
namespace record {
inline constexpr uint64_t kTypeId = 0;
inline constexpr uint64_t kSize = 4;
inline constexpr uint64_t kNameLength = 8;
inline constexpr uint64_t kName = 12;
// After the name, in order:
inline constexpr uint64_t kMarkerSize = 1;
inline constexpr uint64_t kExtensionSkip = 3; // extension block: 3 bytes, a u32 count, entries
inline constexpr uint64_t kExtensionEntrySize = 12;
inline constexpr uint64_t kIdSize = 4;
inline constexpr uint64_t kTypeIdAgainSize = 4;
// From the id to the payload: the id and the repeated type id; a size below it is no record.
inline constexpr uint64_t kIdToPayload = kIdSize + kTypeIdAgainSize;
// Past the name to the payload, in a record without extension block.
inline constexpr uint64_t kNameToPayload = kMarkerSize + kIdToPayload;
// From the first byte to the payload, beyond the name: the record's "namelength + 21".
inline constexpr uint64_t kPayloadLead = kName + kNameToPayload;
// A record without extension block takes kOverhead + namelength + size bytes.
inline constexpr uint64_t kOverhead = kName + kMarkerSize;
// The extension block's bytes beyond its entries: the skipped bytes and the count.
inline constexpr uint64_t kExtensionHead = kExtensionSkip + 4;
static_assert(kSize == kTypeId + 4 && kNameLength == kSize + 4 && kName == kNameLength + 4);
static_assert(kPayloadLead == 21);
static_assert(kOverhead == 13);
} // namespace record

// String package payload: a lead value, a u16 entry count, then the entries, then a u16 0.
namespace strings {
inline constexpr uint64_t kLead = 0;
inline constexpr uint64_t kCount = 4;
inline constexpr uint64_t kEntries = 6;
// One entry: a 7-byte prefix, the entry value, the string id, the length in UTF-16 units, the text.
inline constexpr uint64_t kEntryPrefix = 7;
inline constexpr uint64_t kEntryValue = 7;
inline constexpr uint64_t kEntryId = 11;
inline constexpr uint64_t kEntryLength = 15;
inline constexpr uint64_t kEntryText = 19;
static_assert(kCount == kLead + 4 && kEntries == kCount + 2);
static_assert(kEntryValue == kEntryPrefix && kEntryId == kEntryValue + 4);
static_assert(kEntryLength == kEntryId + 4 && kEntryText == kEntryLength + 4);
} // namespace strings

} // namespace irvane::datafile_format
