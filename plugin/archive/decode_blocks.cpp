#include "archive/decode_blocks.h"

#include <lzo/lzo1x.h>
#include <lzo/lzo2a.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "engine/buffer_pool.h"
#include "io/output_run.h"

namespace irvane {
namespace {

void LogResultCode(int code, Diagnostics &log) {
    const char *text = nullptr;
    switch (code) {
    case LZO_E_INPUT_NOT_CONSUMED: text = "- Returned LZO_E_INPUT_NOT_CONSUMED!"; break;
    case LZO_E_EOF_NOT_FOUND: text = "- Returned LZO_E_EOF_NOT_FOUND!"; break;
    case LZO_E_LOOKBEHIND_OVERRUN: text = "- Returned LZO_E_LOOKBEHIND_OVERRUN!"; break;
    case LZO_E_OUTPUT_OVERRUN: text = "- Returned LZO_E_OUTPUT_OVERRUN!"; break;
    case LZO_E_INPUT_OVERRUN: text = "- Returned LZO_E_INPUT_OVERRUN!"; break;
    case LZO_E_ERROR: text = "- Returned LZO_E_ERROR!"; break;
    default: return;
    }
    log.Line(text);
}

// Stops the decoding of `destination` for `cause`. An output is given up for it: its "! " line
// and its refusal. The index container's bytes go nowhere and its failure fails nothing, so
// there it is only a warning.
template <class Writer> void GiveUp(Writer &destination, Diagnostics &log, const std::string &cause) {
    if constexpr (std::is_same_v<Writer, DiscardWriter>) {
        log.Line("- " + cause);
    } else if constexpr (requires { destination.Abandon(Refusal::Damaged, cause); }) {
        destination.Abandon(Refusal::Damaged, cause);
    } else {
        log.Refuse(Refusal::Damaged, cause);
    }
}

// One block of the window: its packed bytes as read, and what decoding them gave.
struct WindowBlock {
    uint16_t want = 0;
    std::vector<uint8_t> packed, unpacked;
    lzo_uint produced = 0;
    int code = LZO_E_OK;
    bool unknown = false; // a compression id neither decompressor is for
};

// Decodes one block of the window; touches nothing but the block.
void DecodeWindowBlock(WindowBlock &b, uint8_t compression) noexcept {
    b.produced = b.want;
    b.unknown = false;
    const auto have = static_cast<lzo_uint>(b.packed.size());
    if (compression == kCompressionLzo1x) {
        b.code = lzo1x_decompress_safe(b.packed.data(), have, b.unpacked.data(), &b.produced, nullptr);
    } else if (compression == kCompressionLzo2a) {
        b.code = lzo2a_decompress_safe(b.packed.data(), have, b.unpacked.data(), &b.produced, nullptr);
    } else {
        b.unknown = true;
    }
}

// Threads that decode the blocks of one window at a time while the caller reads the next window
// and writes the one before; the caller helps once it waits. Only the caller reads, writes and
// logs.
class WindowDecoders {
public:
    WindowDecoders(uint8_t compression, unsigned helpers) : compression_(compression) {
        for (unsigned i = 0; i < helpers; ++i)
            helpers_.emplace_back([this] { Help(); });
    }
    ~WindowDecoders() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread &t : helpers_)
            t.join();
    }
    WindowDecoders(const WindowDecoders &) = delete;
    WindowDecoders &operator=(const WindowDecoders &) = delete;

    // Lets the helpers decode the first `count` blocks of `blocks` (those not stored as they
    // are); the caller must Wait() before it starts another window or touches these blocks.
    void Start(std::vector<WindowBlock> &blocks, size_t count) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            blocks_ = &blocks;
            count_ = count;
            next_ = 0;
            done_ = 0;
        }
        wake_.notify_all();
    }
    // Helps with the started window and returns when all its blocks are decoded.
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        Work(lock);
        finished_.wait(lock, [this] { return done_ == count_; });
    }

private:
    void Help() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || next_ < count_; });
            if (stop_) return;
            Work(lock);
        }
    }
    // Takes blocks until none is left, decoding each with the lock released.
    void Work(std::unique_lock<std::mutex> &lock) {
        while (next_ < count_) {
            WindowBlock &b = (*blocks_)[next_++];
            lock.unlock();
            if (b.packed.size() != b.want) DecodeWindowBlock(b, compression_);
            lock.lock();
            if (++done_ == count_) finished_.notify_all();
        }
    }

    const uint8_t compression_;
    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    std::vector<WindowBlock> *blocks_ = nullptr;
    size_t count_ = 0, next_ = 0, done_ = 0;
    bool stop_ = false;
    std::vector<std::thread> helpers_;
};

// Blocks a window holds per thread: enough that the threads rarely wait for the caller's reads
// and writes. The most threads and blocks a window takes, whatever the caller asks: two windows of
// blocks of at most 64 KiB packed and 64 KiB unpacked stay within 64 MiB.
constexpr size_t kBlocksPerThread = 16;
constexpr size_t kMostThreads = 64;
constexpr size_t kMostWindowBlocks = 256;

} // namespace

uint64_t BlockBytes(const decoderinfo &info) {
    uint64_t total = 0;
    for (size_t i = 0; i < info.blockcount && i < info.packedsizes.size(); ++i)
        total += forge_format::block::kLeadWord + info.packedsizes[i];
    return total;
}

template <class Reader, class Writer>
bool DecodeBlocks(Reader &source, Writer &destination, const decoderinfo &info, uint8_t compression, Diagnostics &log) {
    size_t count = std::min<size_t>({info.blockcount, info.unpackedsizes.size(), info.packedsizes.size()});
    // Kept from call to call: an extraction decodes two containers per entry, and a fresh pair
    // of block buffers each time costs more than decoding a small entry.
    PooledBuffer packedBuffer, unpackedBuffer;
    std::vector<uint8_t> &packed = packedBuffer.Bytes();
    std::vector<uint8_t> &unpacked = unpackedBuffer.Bytes();
    for (size_t i = 0; i < count; ++i) {
        const uint16_t want = info.unpackedsizes[i];
        const uint16_t have = info.packedsizes[i];
        source.Skip(forge_format::block::kLeadWord);
        if (have > source.Remaining()) {
            GiveUp(destination, log, "Block data runs past the end of the archive.");
            return false;
        }
        packed.resize(have);
        source.Read(packed.data(), have);
        if (have == want) {
            destination.Write(packed.data(), have);
            continue;
        }
        // A writer that keeps the bytes takes them in place, without a copy from a block buffer.
        uint8_t *into = nullptr;
        if constexpr (requires { destination.Space(size_t{}); })
            if (want > 0) into = destination.Space(want);
        // One byte more than needed keeps data() valid for an empty block.
        if (!into) unpacked.resize(size_t{want} + 1);
        uint8_t *to = into ? into : unpacked.data();
        lzo_uint produced = want;
        int code = LZO_E_OK;
        if (compression == kCompressionLzo1x) {
            code = lzo1x_decompress_safe(packed.data(), have, to, &produced, nullptr);
        } else if (compression == kCompressionLzo2a) {
            code = lzo2a_decompress_safe(packed.data(), have, to, &produced, nullptr);
        } else {
            GiveUp(destination, log, "Unknown data compression.");
            return false;
        }
        LogResultCode(code, log);
        if (produced != want) {
            GiveUp(destination, log, "Error during decoding, did not get expected amount of data back!");
            return false;
        }
        if constexpr (requires { destination.Commit(size_t{}); }) {
            if (into) {
                destination.Commit(want);
                continue;
            }
        }
        destination.Write(unpacked.data(), want);
    }
    return true;
}

template <class Reader, class Writer>
bool DecodeBlocksParallel(Reader &source, Writer &destination, const decoderinfo &info, uint8_t compression,
                          unsigned threads, Diagnostics &log) {
    const size_t count = std::min<size_t>({info.blockcount, info.unpackedsizes.size(), info.packedsizes.size()});
    if (threads <= 1 || count < 2) return DecodeBlocks(source, destination, info, compression, log);
    threads = static_cast<unsigned>(std::min<size_t>({threads, count, kMostThreads}));
    const size_t windowBlocks = std::min<size_t>({count, size_t{threads} * kBlocksPerThread, kMostWindowBlocks});
    // Two windows: one decoding while the caller writes the other and reads the next into it.
    struct Window {
        std::vector<WindowBlock> blocks;
        size_t filled = 0;
        bool overrun = false; // the block after the filled ones runs past the end of the source
    };
    Window windows[2];
    for (Window &w : windows)
        w.blocks.resize(windowBlocks);
    size_t nextBlock = 0;
    bool ended = false;
    // Reads the next blocks into `w`, up to one whose bytes run past the end.
    const auto read = [&](Window &w) {
        w.filled = 0;
        w.overrun = false;
        for (; !ended && w.filled < windowBlocks && nextBlock < count; ++w.filled, ++nextBlock) {
            WindowBlock &b = w.blocks[w.filled];
            const uint16_t have = info.packedsizes[nextBlock];
            b.want = info.unpackedsizes[nextBlock];
            source.Skip(forge_format::block::kLeadWord);
            if (have > source.Remaining()) {
                w.overrun = ended = true;
                break;
            }
            b.packed.resize(have);
            source.Read(b.packed.data(), have);
            // One byte more than needed keeps data() valid for an empty block.
            if (have != b.want) b.unpacked.resize(size_t{b.want} + 1);
        }
    };
    // Writes and tells the blocks of `w` in order, stopping where one block alone would stop.
    const auto write = [&](const Window &w) {
        for (size_t k = 0; k < w.filled; ++k) {
            const WindowBlock &b = w.blocks[k];
            if (b.packed.size() == b.want) {
                destination.Write(b.packed.data(), b.want);
                continue;
            }
            if (b.unknown) {
                GiveUp(destination, log, "Unknown data compression.");
                return false;
            }
            LogResultCode(b.code, log);
            if (b.produced != b.want) {
                GiveUp(destination, log, "Error during decoding, did not get expected amount of data back!");
                return false;
            }
            destination.Write(b.unpacked.data(), b.want);
        }
        if (w.overrun) {
            GiveUp(destination, log, "Block data runs past the end of the archive.");
            return false;
        }
        return true;
    };

    // Declared after the windows: its threads are joined before the blocks they decode go.
    WindowDecoders decoders(compression, threads - 1);
    Window *current = &windows[0], *ahead = &windows[1];
    read(*current);
    decoders.Start(current->blocks, current->filled);
    for (;;) {
        read(*ahead);
        decoders.Wait();
        if (ahead->filled > 0) decoders.Start(ahead->blocks, ahead->filled);
        if (!write(*current)) return false;
        if (ahead->filled == 0 && !ahead->overrun) return true;
        std::swap(current, ahead);
        if (current->filled == 0) return write(*current); // only the overrun to tell
    }
}

template bool DecodeBlocks(FileReader &, FileWriter &, const decoderinfo &, uint8_t, Diagnostics &);
template bool DecodeBlocks(FileReader &, MemoryWriter &, const decoderinfo &, uint8_t, Diagnostics &);
template bool DecodeBlocks(FileReader &, DiscardWriter &, const decoderinfo &, uint8_t, Diagnostics &);
template bool DecodeBlocks(SpanReader &, FileWriter &, const decoderinfo &, uint8_t, Diagnostics &);
template bool DecodeBlocks(SpanReader &, MemoryWriter &, const decoderinfo &, uint8_t, Diagnostics &);
template bool DecodeBlocks(SpanReader &, DiscardWriter &, const decoderinfo &, uint8_t, Diagnostics &);
template bool DecodeBlocksParallel(FileReader &, FileWriter &, const decoderinfo &, uint8_t, unsigned, Diagnostics &);
template bool DecodeBlocksParallel(FileReader &, MemoryWriter &, const decoderinfo &, uint8_t, unsigned, Diagnostics &);
template bool DecodeBlocksParallel(SpanReader &, FileWriter &, const decoderinfo &, uint8_t, unsigned, Diagnostics &);
template bool DecodeBlocksParallel(SpanReader &, MemoryWriter &, const decoderinfo &, uint8_t, unsigned, Diagnostics &);
template bool DecodeBlocksParallel(FileReader &, KeepingWriter &, const decoderinfo &, uint8_t, unsigned,
                                   Diagnostics &);
template bool DecodeBlocksParallel(SpanReader &, KeepingWriter &, const decoderinfo &, uint8_t, unsigned,
                                   Diagnostics &);

} // namespace irvane
