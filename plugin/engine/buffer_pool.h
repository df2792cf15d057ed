// Byte buffers kept for reuse by every thread: a fresh 64 KiB block per operation would make the
// allocator sort through every small block freed just before (such as a list the host has just
// emptied), which costs more than a small operation's own work. A pool under a lock, not one per
// thread: objects with destructors in thread-local storage are freed wrongly at a thread's end
// by the Windows build's runtime.
#pragma once

#include <cstdint>
#include <vector>

namespace irvane {

// A buffer of the pool (empty, or as a previous user left it), or a new empty one.
std::vector<uint8_t> TakeBuffer();
// Gives `buffer` back for the next TakeBuffer; the pool keeps a few of at most 1 MiB each.
void GiveBuffer(std::vector<uint8_t> &&buffer) noexcept;

// The same for the large buffers that hold a decoded entry: one of at least `size` bytes of
// capacity when the pool has one, else a new empty one; the pool keeps buffers of up to 64 MiB,
// 128 MiB in all, so that entry after entry is decoded into memory already in use.
std::vector<uint8_t> TakeEntryBuffer(uint64_t size);
void GiveEntryBuffer(std::vector<uint8_t> &&buffer) noexcept;

// A pooled buffer for the life of a scope.
class PooledBuffer {
public:
    PooledBuffer() : bytes_(TakeBuffer()) {}
    ~PooledBuffer() { GiveBuffer(std::move(bytes_)); }
    PooledBuffer(const PooledBuffer &) = delete;
    PooledBuffer &operator=(const PooledBuffer &) = delete;
    std::vector<uint8_t> &Bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

} // namespace irvane
