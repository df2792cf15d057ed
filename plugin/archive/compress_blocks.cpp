#include "archive/compress_blocks.h"

#include <lzo/lzo1x.h>

#include <algorithm>
#include <cstring>

namespace irvane {
namespace {

// Blocks in flight per thread, as for decoding; the window of at most 256 blocks of 32 KiB in and
// out stays within 20 MiB.
constexpr size_t kBlocksPerThread = 16;
constexpr size_t kMostThreads = 64;
constexpr size_t kMostWindowBlocks = 256;
// LZO1X's worst case for a block of kMaxBlockLength bytes.
constexpr size_t kMostPacked = kMaxBlockLength + kMaxBlockLength / 16 + 64 + 3;

} // namespace

uint32_t BlockCompressor::BlockCount(uint64_t size) {
    return size == 0 ? 1 : static_cast<uint32_t>((size + kMaxBlockLength - 1) / kMaxBlockLength);
}

BlockCompressor::BlockCompressor(std::vector<const ByteSource *> files, unsigned threads) {
    for (const ByteSource *file : files) {
        const uint64_t size = file->Size();
        const uint32_t count = BlockCount(size);
        for (uint32_t b = 0; b < count; ++b) {
            const uint64_t at = uint64_t{b} * kMaxBlockLength;
            jobs_.push_back({file, at, static_cast<uint16_t>(std::min<uint64_t>(kMaxBlockLength, size - at))});
        }
    }
    // No more threads than blocks; a rebuild with nothing to replace has none.
    threads = static_cast<unsigned>(
        std::clamp<size_t>(threads, 1, std::max<size_t>(1, std::min(kMostThreads, jobs_.size()))));
    const size_t window =
        threads <= 1 ? 1 : std::min({jobs_.size(), size_t{threads} * kBlocksPerThread, kMostWindowBlocks});
    slots_.resize(std::max<size_t>(window, 1));
    // A wake of every helper costs the writer more than a block: it wakes them for a quarter of
    // the window at once (an eighth measured slower with 100 of 200 entries replaced).
    wakeBatch_ = std::max<size_t>(1, slots_.size() / 4);
    // One thread starts the others, so that the caller goes on to its first writes at once
    // rather than after every thread has started.
    if (threads > 1)
        launcher_ = std::thread([this, threads] {
            try {
                helpers_.reserve(threads - 2);
                for (unsigned i = 0; i + 2 < threads; ++i)
                    helpers_.emplace_back([this] { Help(); });
            } catch (...) {
                // Fewer helpers than asked: the caller compresses what they do not.
            }
            Help();
        });
}

BlockCompressor::~BlockCompressor() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // The launcher has started every helper once it ends: only then is the list whole.
    if (launcher_.joinable()) launcher_.join();
    for (std::thread &t : helpers_)
        t.join();
}

void BlockCompressor::Compress(const Job &job, Slot &slot, std::vector<uint8_t> &scratch) noexcept {
    slot.whole = true;
    slot.error = nullptr;
    try {
        slot.in.resize(kMaxBlockLength);
        slot.out.resize(kMostPacked);
        scratch.resize(LZO1X_1_MEM_COMPRESS);
        if (job.file->ReadAt(job.at, slot.in.data(), job.length) < job.length) {
            slot.whole = false;
            return;
        }
        lzo_uint packed = 0;
        const int code = lzo1x_1_compress(slot.in.data(), job.length, slot.out.data(), &packed, scratch.data());
        // A packed size equal to the unpacked one means stored, so a block must shrink to be packed.
        if (code == LZO_E_OK && packed < job.length) {
            slot.packed = static_cast<uint16_t>(packed);
        } else {
            std::memcpy(slot.out.data(), slot.in.data(), job.length);
            slot.packed = job.length;
        }
    } catch (...) {
        slot.error = std::current_exception();
    }
}

bool BlockCompressor::MayTake() const { return !stop_ && taken_ < jobs_.size() && taken_ < consumed_ + slots_.size(); }

void BlockCompressor::Work(std::unique_lock<std::mutex> &lock, std::vector<uint8_t> &scratch, bool once) {
    while (MayTake()) {
        const size_t job = taken_++;
        Slot &slot = slots_[job % slots_.size()];
        slot.job = job;
        slot.done = false;
        lock.unlock();
        Compress(jobs_[job], slot, scratch);
        lock.lock();
        slot.done = true;
        if (callerWaits_ && job == consumed_) finished_.notify_one();
        if (once) return;
    }
}

void BlockCompressor::Help() {
    std::vector<uint8_t> scratch;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ++idleHelpers_;
        wake_.wait(lock, [this] { return stop_ || MayTake(); });
        --idleHelpers_;
        if (stop_) return;
        Work(lock, scratch, false);
    }
}

BlockCompressor::Block BlockCompressor::Next() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The block handed out last is done with: its slot may take a job further on.
    // Helpers are woken for a batch of free slots, not for each: a wake costs more than writing a
    // block.
    if (handedOut_) {
        ++consumed_;
        handedOut_ = false;
        const size_t free = consumed_ + slots_.size() - taken_;
        if (idleHelpers_ > 0 && MayTake() && (free >= wakeBatch_ || taken_ + free >= jobs_.size())) wake_.notify_all();
    }
    Block none;
    none.whole = false;
    if (consumed_ >= jobs_.size()) return none;
    Slot &slot = slots_[consumed_ % slots_.size()];
    while (!(slot.job == consumed_ && slot.done)) {
        if (MayTake())
            Work(lock, callerScratch_, true);
        else {
            callerWaits_ = true;
            finished_.wait(lock);
            callerWaits_ = false;
        }
    }
    handedOut_ = true;
    if (slot.error) std::rethrow_exception(slot.error);
    return {slot.out.data(), slot.packed, jobs_[consumed_].length, slot.whole};
}

} // namespace irvane
