// The manifest's checksums: XXH64 (hash/xxh64.h) of files and as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hash/xxh64.h"

namespace vorlen {

// 16 lowercase hexadecimal digits.
std::string Hex16(uint64_t value);

// The size and checksum of the file at `path`; false (reason for platform::ErrorText()) when it
// cannot be opened or read to its end.
bool HashFile(const std::string &path, uint64_t &size, uint64_t &checksum);
// The same, reading through `buffer`, which a caller that hashes many files keeps between calls.
bool HashFile(const std::string &path, uint64_t &size, uint64_t &checksum, std::vector<unsigned char> &buffer);

} // namespace vorlen
