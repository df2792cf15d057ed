// Byte buffers kept for reuse by every thread: a fresh 64 KiB block per operation would make the
// allocator sort through every small block freed just before (such as a list the host has just
// emptied), which costs more than a small operation's own work. A pool under a lock, not one per
// thread: objects with destructors in thread-local storage are freed wrongly at a thread's end
// by the Windows build's runtime.
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace irvane {

// A buffer of the pool (empty, or as a previous user left it), or a new empty one.
std::vector<uint8_t> TakeBuffer();
// Gives `buffer` back for the next TakeBuffer; the pool keeps a few of at most 1 MiB each.
void GiveBuffer(std::vector<uint8_t> &&buffer) noexcept;

// The buffer of one decoded entry, passed between an archive handle and the datafile handle it
// hands back over those bytes: entry after entry is decoded into memory already in use rather
// than into fresh pages. It keeps one buffer, the larger one given.
class BufferSlot {
public:
    std::vector<uint8_t> Take() noexcept {
        std::lock_guard<std::mutex> hold(lock_);
        std::vector<uint8_t> buffer = std::move(spare_);
        spare_ = {};
        buffer.clear();
        return buffer;
    }
    void Give(std::vector<uint8_t> &&buffer) noexcept {
        std::lock_guard<std::mutex> hold(lock_);
        if (buffer.capacity() > spare_.capacity()) spare_ = std::move(buffer);
    }

private:
    std::mutex lock_;
    std::vector<uint8_t> spare_;
};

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
