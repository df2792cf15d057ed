/*
 * Lends out spare vectors from two process-wide pools and takes them back, each pool behind its
 * own mutex. Small buffers come back last in, first out and are limited by number; entry buffers
 * are chosen by largest capacity and limited by total bytes. Entry buffers are kept only while at
 * least one EntryBufferUser is registered, whereas small ones have no such condition.
 */
#include "engine/buffer_pool.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace irvane {
namespace {

constexpr size_t kKept = 16;
constexpr size_t kLargestKept = 1 << 20;

struct Pool {
    std::mutex lock;
    std::vector<std::vector<uint8_t>> spare;
};

Pool &ThePool() {
    static Pool pool;
    return pool;
}

constexpr size_t kLargestEntryKept = size_t{64} << 20;
constexpr size_t kEntriesKept = size_t{256} << 20;

struct EntryPool {
    std::mutex lock;
    std::vector<EntryBytes> spare;
    // Sum of the capacities, not the sizes, in `spare`; it changes under the same lock as the
    // list.
    size_t bytes = 0;
    size_t users = 0;
};

EntryPool &TheEntryPool() {
    static EntryPool pool;
    return pool;
}

} // namespace

EntryBytes TakeEntryBuffer() noexcept {
    EntryPool &pool = TheEntryPool();
    std::lock_guard<std::mutex> hold(pool.lock);
    if (pool.spare.empty()) return {};
    auto largest = std::max_element(pool.spare.begin(), pool.spare.end(),
                                    [](const auto &a, const auto &b) { return a.capacity() < b.capacity(); });
    EntryBytes buffer = std::move(*largest);
    pool.spare.erase(largest);
    pool.bytes -= buffer.capacity();
    buffer.clear();
    return buffer;
}

void GiveEntryBuffer(EntryBytes &&buffer) noexcept {
    const size_t capacity = buffer.capacity();
    if (capacity == 0 || capacity > kLargestEntryKept) return;
    // Declared before the guard, because locals are destroyed in reverse order.
    EntryBytes dropped; // freed outside the lock
    EntryPool &pool = TheEntryPool();
    std::lock_guard<std::mutex> hold(pool.lock);
    // With 224 MiB spare, a 64 MiB buffer would make 288 MiB and is dropped, while one of 32 MiB
    // just fits.
    if (pool.users == 0 || pool.bytes + capacity > kEntriesKept) {
        dropped = std::move(buffer);
        return;
    }
    try {
        pool.spare.push_back(std::move(buffer));
        // Counted only once push_back has succeeded, so a failed one leaves the total right.
        pool.bytes += capacity;
    } catch (...) {
        // Only a buffer not kept: the next user makes a new one.
    }
}

EntryBufferUser::EntryBufferUser() noexcept {
    EntryPool &pool = TheEntryPool();
    std::lock_guard<std::mutex> hold(pool.lock);
    ++pool.users;
}

EntryBufferUser::~EntryBufferUser() {
    std::vector<EntryBytes> freed;
    EntryPool &pool = TheEntryPool();
    std::lock_guard<std::mutex> hold(pool.lock);
    if (--pool.users == 0) {
        freed.swap(pool.spare);
        pool.bytes = 0;
    }
}

std::vector<uint8_t> TakeBuffer() {
    Pool &pool = ThePool();
    std::lock_guard<std::mutex> hold(pool.lock);
    if (pool.spare.empty()) return {};
    std::vector<uint8_t> buffer = std::move(pool.spare.back());
    pool.spare.pop_back();
    return buffer;
}

void GiveBuffer(std::vector<uint8_t> &&buffer) noexcept {
    // A refused buffer is not moved from, so its memory stays with the caller's vector.
    if (buffer.capacity() == 0 || buffer.capacity() > kLargestKept) return;
    Pool &pool = ThePool();
    std::lock_guard<std::mutex> hold(pool.lock);
    if (pool.spare.size() < kKept) {
        try {
            pool.spare.push_back(std::move(buffer));
        } catch (...) {
            // Only a buffer not kept: the next user makes a new one.
        }
    }
}

} // namespace irvane
