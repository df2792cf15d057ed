// The times the file system keeps for a file.
#pragma once

#include <cstdint>
#include <string>

namespace vorlen::platform {

// Gives the file at `path` the modification time `seconds` after 1970-01-01 00:00 UTC, as tar
// gives an extracted member its stored time; a link at `path` is changed itself, never what it
// points to. False on failure, leaving the reason for ErrorText() (platform/file.h).
bool SetModifiedTime(const std::string &path, int64_t seconds);

} // namespace vorlen::platform
