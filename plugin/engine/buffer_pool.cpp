/*
 * Holds returned buffers in one mutex-guarded list and hands out the latest returned first, with
 * its old size and bytes.
 */
#include "engine/buffer_pool.h"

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

} // namespace

std::vector<uint8_t> TakeBuffer() {
    Pool &pool = ThePool();
    std::lock_guard<std::mutex> hold(pool.lock);
    if (pool.spare.empty()) return {};
    std::vector<uint8_t> buffer = std::move(pool.spare.back());
    pool.spare.pop_back();
    return buffer;
}

void GiveBuffer(std::vector<uint8_t> &&buffer) noexcept {
    // A buffer without storage would save no allocation. With the limit of 16 spares, the size cap
    // bounds the pool at 16 MiB.
    if (buffer.capacity() == 0 || buffer.capacity() > kLargestKept) return;
    Pool &pool = ThePool();
    std::lock_guard<std::mutex> hold(pool.lock);
    if (pool.spare.size() < kKept) {
        // push_back may allocate, and an exception leaving this noexcept function would end the
        // process.
        try {
            pool.spare.push_back(std::move(buffer));
        } catch (...) {
            // Only a buffer not kept: the next user makes a new one.
        }
    }
}

} // namespace irvane
