// Short texts for sizes and times in the archive listing and the entry information. Numbers are
// formatted by the plug-in's own digit code, never by the process locale.
#pragma once

#include <cstdint>
#include <string>

namespace irvane {

// A byte count as a short size text: "532 bytes" below 1024, otherwise three significant digits
// (cut, not rounded) with the unit KB, MB, GB, TB, PB or EB: 1560 gives "1.52 KB", 155000
// gives "151 KB", 1024000 gives "0.97 MB".
std::string ByteSizeText(uint64_t bytes);
// The same text appended to `out`.
void AppendByteSizeText(std::string &out, uint64_t bytes);

// A byte count as whole kilobytes, rounded up, with "," between groups of three digits:
// 0 gives "0 KB", 1 gives "1 KB", 1263616 gives "1,234 KB".
std::string KiloByteSizeText(uint64_t bytes);

// `time` (days since 1899-12-30, as in the record table's converted unixtime) as the user's
// short date followed by the long time, the time left out when it is exactly midnight. The
// user's locale is used when the environment names one that exists, otherwise the classic one;
// the process locale is never changed.
std::string DateTimeText(double time);

} // namespace irvane
