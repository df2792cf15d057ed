// The XXH64 checksum (seed 0), fed as bytes are written: what a run reports of each output, so
// that a caller need not read the file again to know it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace irvane {

class Xxh64 {
public:
    Xxh64();
    void Update(const void *data, size_t length);
    // The checksum of everything fed so far; more may be fed after.
    uint64_t Digest() const;
    uint64_t Length() const { return total_; }

private:
    uint64_t acc_[4];
    uint64_t total_ = 0;
    unsigned char buffer_[32];
    size_t buffered_ = 0;
};

uint64_t Xxh64Of(const void *data, size_t length);

} // namespace irvane
