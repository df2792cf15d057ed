// Data blocks compressed with LZO1X on several threads, a bounded window ahead of the caller
// that writes them: the blocks of several files, one file after another, handed out in order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "archive/decode_blocks.h"
#include "archive/forge_ops.h"
#include "engine/byte_source.h"
#include "engine/diagnostics.h"

namespace irvane {

// How a rebuild stores the data of the containers it makes: as they are (what ReplaceEntry
// writes), or compressed with LZO1X on up to `threads` threads.
struct RebuildPacking {
    bool compress = false;
    unsigned threads = 1;
};

// True when some entry of the archive holds data blocks that LZO1X compressed: the game that
// reads the archive then reads such blocks, so a rebuild may write them too. Unreadable heads
// count as not compressed.
bool HoldsLzo1xData(const ForgeIndex &index, const ByteSource &archive);

// The same as RebuildArchive (forge_ops.h), each new data container's blocks stored as `packing`
// says. Compressed, a block that LZO1X does not shrink is stored as it is, and the output is
// the same bytes on any number of threads; the check that no entry moves past 4 GiB counts each
// new container at its stored length, the most it can take.
template <class Outputs>
bool RebuildArchive(const ForgeIndex &index, const ByteSource &archive, std::vector<EntryReplacement> replacements,
                    const std::string &outputName, Outputs &outputs, Diagnostics &log, RebuildPacking packing);

// The blocks of `files` (each cut into blocks of at most kMaxBlockLength; an empty file is one
// block of 0 bytes), compressed by helper threads up to a window of blocks ahead of Next(), which
// the caller calls once per block in order. The caller compresses a block itself when it would
// otherwise wait. Each file is read at its own offsets (ByteSource::ReadAt is positional).
class BlockCompressor {
public:
    BlockCompressor(std::vector<const ByteSource *> files, unsigned threads);
    ~BlockCompressor();
    BlockCompressor(const BlockCompressor &) = delete;
    BlockCompressor &operator=(const BlockCompressor &) = delete;

    struct Block {
        const uint8_t *bytes = nullptr; // `packed` bytes, valid until the next call
        uint16_t packed = 0;            // equal to `unpacked` when stored as it is
        uint16_t unpacked = 0;
        bool whole = true; // false when the file gave fewer bytes than it had when opened
    };
    // The next block in order; rethrows on the caller's thread what reading a file threw.
    Block Next();
    // The blocks `file` is cut into.
    static uint32_t BlockCount(uint64_t size);

private:
    struct Job {
        const ByteSource *file;
        uint64_t at;
        uint16_t length;
    };
    struct Slot {
        size_t job = SIZE_MAX; // the job whose result the slot holds once done
        bool done = false;
        std::vector<uint8_t> in, out;
        uint16_t packed = 0;
        bool whole = true;
        std::exception_ptr error;
    };
    void Help();
    bool MayTake() const; // under the lock: a job is left and the window has room for it
    // Takes jobs while one may start (one only when `once`), each done with the lock released.
    void Work(std::unique_lock<std::mutex> &lock, std::vector<uint8_t> &scratch, bool once);
    static void Compress(const Job &job, Slot &slot, std::vector<uint8_t> &scratch) noexcept;

    std::vector<Job> jobs_;
    std::vector<Slot> slots_;
    std::vector<uint8_t> callerScratch_;
    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    size_t taken_ = 0;    // jobs handed out
    size_t consumed_ = 0; // jobs the caller has finished with; their slots are free
    size_t wakeBatch_ = 1;
    unsigned idleHelpers_ = 0;
    bool callerWaits_ = false;
    bool handedOut_ = false; // the caller holds the block of job consumed_
    bool stop_ = false;
    std::thread launcher_;             // starts helpers_, then helps itself
    std::vector<std::thread> helpers_; // written by the launcher only, read after it ends
};

} // namespace irvane
