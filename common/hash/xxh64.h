// The XXH64 checksum (seed 0 unless given), streaming: the manifest's checksum of every output,
// and what the plug-in reports of each output as it writes it. Chosen because it runs at memory
// speed, so checking a multi-GB tree costs no more than reading it, and it needs no library in
// either build.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorlen {

class Xxh64 {
public:
    explicit Xxh64(uint64_t seed = 0);
    void Update(const void *data, size_t length);
    // The checksum of everything fed so far; more may be fed after.
    uint64_t Digest() const;
    uint64_t Length() const { return total_; }

private:
    uint64_t acc_[4];
    uint64_t seed_;
    uint64_t total_ = 0;
    unsigned char buffer_[32];
    size_t buffered_ = 0;
};

uint64_t Xxh64Of(const void *data, size_t length, uint64_t seed = 0);

} // namespace vorlen
