// Dates and times as the user's locale writes them.
#pragma once

#include <cstdint>
#include <string>

namespace vorlen::platform {

// The civil time `seconds` after 1970-01-01 00:00 (no time zone applied; negative is earlier) as
// the user's short date, followed by a blank and the user's long time when `withTime` is set.
// Empty when the platform cannot write that date. The process locale is never changed.
std::string LocaleDateTimeText(int64_t seconds, bool withTime);

} // namespace vorlen::platform
