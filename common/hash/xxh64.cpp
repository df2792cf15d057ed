// The XXH64 checksum, in one place for the host's manifest and the plug-in's reports of what it
// wrote: both must give the same value for the same bytes.
#include "hash/xxh64.h"

#include <bit>
#include <cstring>

namespace vorlen {
namespace {

constexpr uint64_t kP1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t kP2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t kP3 = 0x165667B19E3779F9ull;
constexpr uint64_t kP4 = 0x85EBCA77C2B2AE63ull;
constexpr uint64_t kP5 = 0x27D4EB2F165667C5ull;

// r must lie between 1 and 63, since a shift by 64 would be undefined.
uint64_t Rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

// Reads little-endian at any alignment, whatever the machine's own byte order, so that the same
// bytes give the same checksum everywhere.
uint64_t Le64(const unsigned char *p) {
    uint64_t v = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, p, sizeof v);
    } else {
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | p[i];
    }
    return v;
}
uint32_t Le32(const unsigned char *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t Round(uint64_t acc, uint64_t input) { return Rotl(acc + input * kP2, 31) * kP1; }
uint64_t Merge(uint64_t h, uint64_t acc) { return (h ^ Round(0, acc)) * kP1 + kP4; }

} // namespace

// Unsigned arithmetic wraps, so with seed 0 the last accumulator starts at 2^64 - kP1.
Xxh64::Xxh64(uint64_t seed) : acc_{seed + kP1 + kP2, seed + kP2, seed, seed - kP1}, seed_(seed) {}

void Xxh64::Update(const void *data, size_t length) {
    auto p = static_cast<const unsigned char *>(data);
    total_ += length;
    // Less than a full 32-byte block is only stored, which keeps buffered_ below 32 between calls.
    if (buffered_ + length < sizeof buffer_) {
        if (length) std::memcpy(buffer_ + buffered_, p, length);
        buffered_ += length;
        return;
    }
    // Completes the held block first, as the blocks must not depend on how the input was split:
    // with 20 bytes held and 50 new, 12 fill the buffer, 32 go through the loop below and 6 stay
    // buffered.
    if (buffered_) {
        const size_t fill = sizeof buffer_ - buffered_;
        std::memcpy(buffer_ + buffered_, p, fill);
        for (int i = 0; i < 4; ++i)
            acc_[i] = Round(acc_[i], Le64(buffer_ + 8 * i));
        p += fill;
        length -= fill;
        buffered_ = 0;
    }
    // In locals: the input's bytes may alias the members, which would keep them in memory.
    uint64_t a0 = acc_[0], a1 = acc_[1], a2 = acc_[2], a3 = acc_[3];
    for (; length >= 32; p += 32, length -= 32) {
        a0 = Round(a0, Le64(p));
        a1 = Round(a1, Le64(p + 8));
        a2 = Round(a2, Le64(p + 16));
        a3 = Round(a3, Le64(p + 24));
    }
    acc_[0] = a0;
    acc_[1] = a1;
    acc_[2] = a2;
    acc_[3] = a3;
    if (length) std::memcpy(buffer_, p, length);
    buffered_ = length;
}

uint64_t Xxh64::Digest() const {
    uint64_t h;
    // The total decides, not buffered_: after exactly 32 bytes the buffer is empty but the
    // accumulators hold the data. Below 32 they have taken in nothing, so the seed stands in.
    if (total_ >= 32) {
        h = Rotl(acc_[0], 1) + Rotl(acc_[1], 7) + Rotl(acc_[2], 12) + Rotl(acc_[3], 18);
        for (uint64_t a : acc_)
            h = Merge(h, a);
    } else {
        h = seed_ + kP5;
    }
    h += total_;
    const unsigned char *p = buffer_;
    size_t left = buffered_;
    // The tail of up to 31 bytes, read through locals so that feeding can go on afterwards; 15
    // bytes take one step of 8, one of 4 and three of 1.
    for (; left >= 8; p += 8, left -= 8)
        h = Rotl(h ^ Round(0, Le64(p)), 27) * kP1 + kP4;
    if (left >= 4) {
        h = Rotl(h ^ (uint64_t(Le32(p)) * kP1), 23) * kP2 + kP3;
        p += 4;
        left -= 4;
    }
    for (; left > 0; ++p, --left)
        h = Rotl(h ^ (*p * kP5), 11) * kP1;
    // Folds high bits into low ones, which multiplication alone never does.
    h ^= h >> 33;
    h *= kP2;
    h ^= h >> 29;
    h *= kP3;
    h ^= h >> 32;
    return h;
}

uint64_t Xxh64Of(const void *data, size_t length, uint64_t seed) {
    Xxh64 x(seed);
    x.Update(data, length);
    return x.Digest();
}

} // namespace vorlen
