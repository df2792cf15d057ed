// Byte buffers kept for reuse by every thread: a fresh 64 KiB block per operation would make the
// allocator sort through every small block freed just before (such as a list the host has just
// emptied), which costs more than a small operation's own work. A pool under a lock, not one per
// thread: objects with destructors in thread-local storage are freed wrongly at a thread's end
// by the Windows build's runtime.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace irvane {

// A buffer of the pool (empty, or as a previous user left it), or a new empty one.
std::vector<uint8_t> TakeBuffer();
// Gives `buffer` back for the next TakeBuffer; the pool keeps a few of at most 1 MiB each.
void GiveBuffer(std::vector<uint8_t> &&buffer) noexcept;

// Bytes whose growth leaves the new ones unset, for a decoder that writes them next.
template <class T>
struct UnsetAllocator : std::allocator<T> {
    using value_type = T;
    UnsetAllocator() = default;
    template <class U>
    UnsetAllocator(const UnsetAllocator<U> &) noexcept {}
    template <class U>
    struct rebind {
        using other = UnsetAllocator<U>;
    };
    template <class U, class... Args>
    void construct(U *p, Args &&...args) {
        if constexpr (sizeof...(Args) == 0)
            ::new (static_cast<void *>(p)) U;
        else
            ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
};
using EntryBytes = std::vector<uint8_t, UnsetAllocator<uint8_t>>;

// The same for the large buffers that hold a whole decoded entry, so that entry after entry is
// decoded into memory already in use rather than into fresh pages: the largest spare one, else a
// new empty one. The pool keeps buffers of up to 64 MiB, 256 MiB in all, while an archive handle
// is open (an EntryBufferUser lives), and lets them all go when the last one closes.
EntryBytes TakeEntryBuffer() noexcept;
void GiveEntryBuffer(EntryBytes &&buffer) noexcept;
class EntryBufferUser {
public:
    EntryBufferUser() noexcept;
    ~EntryBufferUser();
    EntryBufferUser(const EntryBufferUser &) = delete;
    EntryBufferUser &operator=(const EntryBufferUser &) = delete;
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
