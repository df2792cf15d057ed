// The XXH64 checksum (seed 0 unless given), streaming: the manifest's checksum of every output.
// Chosen because it runs at memory speed, so checking a multi-GB tree costs no more than
// reading it, and it needs no library in either build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorlen {

class Xxh64 {
public:
    explicit Xxh64(uint64_t seed = 0);
    void Update(const void *data, size_t length);
    uint64_t Digest() const;

private:
    uint64_t acc_[4];
    uint64_t seed_;
    uint64_t total_ = 0;
    unsigned char buffer_[32];
    size_t buffered_ = 0;
};

uint64_t Xxh64Of(const void *data, size_t length, uint64_t seed = 0);

// 16 lowercase hexadecimal digits.
std::string Hex16(uint64_t value);

// The size and checksum of the file at `path`; false (reason for platform::ErrorText()) when it
// cannot be opened or read to its end.
bool HashFile(const std::string &path, uint64_t &size, uint64_t &checksum);
// The same, reading through `buffer`, which a caller that hashes many files keeps between calls.
bool HashFile(const std::string &path, uint64_t &size, uint64_t &checksum, std::vector<unsigned char> &buffer);

} // namespace vorlen
