#include "engine/buffer_pool.h"

#include <cstddef>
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
constexpr size_t kEntriesKept = size_t{128} << 20;

struct EntryPool {
    std::mutex lock;
    std::vector<std::vector<uint8_t>> spare;
    size_t bytes = 0;
};

EntryPool &TheEntryPool() {
    static EntryPool pool;
    return pool;
}

} // namespace

std::vector<uint8_t> TakeEntryBuffer(uint64_t size) {
    EntryPool &pool = TheEntryPool();
    std::lock_guard<std::mutex> hold(pool.lock);
    size_t best = pool.spare.size();
    for (size_t i = 0; i < pool.spare.size(); ++i)
        if (pool.spare[i].capacity() >= size &&
            (best == pool.spare.size() || pool.spare[i].capacity() < pool.spare[best].capacity()))
            best = i;
    if (best == pool.spare.size()) return {};
    std::vector<uint8_t> buffer = std::move(pool.spare[best]);
    pool.spare.erase(pool.spare.begin() + static_cast<std::ptrdiff_t>(best));
    pool.bytes -= buffer.capacity();
    buffer.clear();
    return buffer;
}

void GiveEntryBuffer(std::vector<uint8_t> &&buffer) noexcept {
    const size_t capacity = buffer.capacity();
    if (capacity == 0 || capacity > kLargestEntryKept) return;
    EntryPool &pool = TheEntryPool();
    std::lock_guard<std::mutex> hold(pool.lock);
    if (pool.bytes + capacity > kEntriesKept) return;
    try {
        pool.spare.push_back(std::move(buffer));
        pool.bytes += capacity;
    } catch (...) {
        // Only a buffer not kept: the next user makes a new one.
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
