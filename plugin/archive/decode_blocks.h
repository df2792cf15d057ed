// Block containers of a FILEDATA container: the head with its size list, and the decoder that
// turns the blocks back into bytes. Safe on untrusted input: every size is checked against the
// bytes the source still holds, and no buffer is larger than a 16-bit block size.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/buffer_pool.h"
#include "engine/diagnostics.h"
#include "formats/forge_format.h"
#include "io/file_stream.h"

namespace irvane {

constexpr uint32_t kBlockIdentLow = forge_format::block::kIdentLow;
constexpr uint32_t kBlockIdentHigh = forge_format::block::kIdentHigh;
constexpr uint8_t kCompressionLzo1x = forge_format::block::kLzo1x;
constexpr uint8_t kCompressionLzo2a = forge_format::block::kLzo2a;
constexpr uint32_t kMaxBlockLength = forge_format::block::kMaxBlockLength;
constexpr size_t kBlockHeadSize = forge_format::block::kSizes; // up to the size pairs

// The size list of one block container.
struct decoderinfo {
    uint32_t blockcount = 0;
    std::vector<uint16_t> unpackedsizes;
    std::vector<uint16_t> packedsizes;
};

// The head of a block container as read from the archive.
struct BlockContainerHead {
    uint32_t ident[2] = {};
    uint8_t compression = 0;
    decoderinfo info;
};

// A destination that keeps nothing, for a container that is decoded only to move past it.
struct DiscardWriter {
    void Write(const void *, size_t) {}
};

// Reads the two ident words of a block container.
template <class Reader> void ReadBlockIdent(Reader &source, BlockContainerHead &head) {
    head.ident[0] = source.U32();
    head.ident[1] = source.U32();
}

// Reads the rest of the head, from just after the ident words: the compression id, the block count and the
// size pairs. Returns false, having read nothing past the end, when the size pairs do not fit
// in what the source holds.
template <class Reader> bool ReadBlockSizes(Reader &source, BlockContainerHead &head) {
    namespace block = forge_format::block;
    source.Skip(block::kCompression - block::kVersion);
    head.compression = source.U8();
    source.Skip(block::kCount - block::kMaxLength);
    const uint16_t n = source.U16();
    if (source.Overran() || block::kSizePair * n > source.Remaining()) return false;
    decoderinfo &info = head.info;
    info.blockcount = n;
    info.unpackedsizes.resize(n);
    info.packedsizes.resize(n);
    // The pairs in one read: a container may list thousands of blocks.
    PooledBuffer pairsBuffer;
    std::vector<uint8_t> &pairs = pairsBuffer.Bytes();
    pairs.resize(block::kSizePair * n);
    source.Read(pairs.data(), pairs.size());
    for (size_t i = 0; i < n; ++i) {
        info.unpackedsizes[i] = LoadU16(pairs.data() + block::kSizePair * i);
        info.packedsizes[i] = LoadU16(pairs.data() + block::kSizePair * i + 2);
    }
    return true;
}

// The bytes the blocks of `info` occupy after the size pairs (each block a leading u32 and its
// packed bytes).
uint64_t BlockBytes(const decoderinfo &info);

// Decodes the blocks of `info` from `source`, positioned at the first block, and writes each
// block's unpacked bytes to `destination` right after decoding it. Blocks whose packed size
// equals their unpacked size are copied; the others are decompressed by `compression`
// (1 LZO1X, 2 LZO2A). Logs the decompressor's error codes. Returns false, with the blocks before
// written, when a block gives another length than its unpacked size, when its compression id is
// unknown, or when its bytes run past the end of the source; true after the last block.
template <class Reader, class Writer>
bool DecodeBlocks(Reader &source, Writer &destination, const decoderinfo &info, uint8_t compression, Diagnostics &log);

// The same with the blocks decoded on up to `threads` threads (the caller's among them), a
// window of a few blocks per thread at a time: the source is read and the destination written
// on the caller's thread only, in block order, and the output and the lines are those of
// DecodeBlocks. One thread, or one block, decodes as DecodeBlocks does.
template <class Reader, class Writer>
bool DecodeBlocksParallel(Reader &source, Writer &destination, const decoderinfo &info, uint8_t compression,
                          unsigned threads, Diagnostics &log);

extern template bool DecodeBlocks(FileReader &, FileWriter &, const decoderinfo &, uint8_t, Diagnostics &);
extern template bool DecodeBlocks(FileReader &, MemoryWriter &, const decoderinfo &, uint8_t, Diagnostics &);
extern template bool DecodeBlocks(FileReader &, DiscardWriter &, const decoderinfo &, uint8_t, Diagnostics &);
extern template bool DecodeBlocks(SpanReader &, FileWriter &, const decoderinfo &, uint8_t, Diagnostics &);
extern template bool DecodeBlocks(SpanReader &, MemoryWriter &, const decoderinfo &, uint8_t, Diagnostics &);
extern template bool DecodeBlocks(SpanReader &, DiscardWriter &, const decoderinfo &, uint8_t, Diagnostics &);
extern template bool DecodeBlocksParallel(FileReader &, FileWriter &, const decoderinfo &, uint8_t, unsigned,
                                          Diagnostics &);
extern template bool DecodeBlocksParallel(FileReader &, MemoryWriter &, const decoderinfo &, uint8_t, unsigned,
                                          Diagnostics &);
extern template bool DecodeBlocksParallel(SpanReader &, FileWriter &, const decoderinfo &, uint8_t, unsigned,
                                          Diagnostics &);
extern template bool DecodeBlocksParallel(SpanReader &, MemoryWriter &, const decoderinfo &, uint8_t, unsigned,
                                          Diagnostics &);

} // namespace irvane
