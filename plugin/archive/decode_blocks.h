// Block containers of a FILEDATA container: the head with its size list, and the decoder that
// turns the blocks back into bytes. Safe on untrusted input: every size is checked against the
// bytes the source still holds, and no buffer is larger than a 16-bit block size.
#pragma once

#include <cstdint>
#include <vector>

#include "io/file_stream.h"

namespace irvane {

constexpr uint32_t kBlockIdentLow = 0x57FBAA33;  // bytes 33 AA FB 57
constexpr uint32_t kBlockIdentHigh = 0x1004FA99; // bytes 99 FA 04 10
constexpr uint8_t kCompressionLzo1x = 1;
constexpr uint8_t kCompressionLzo2a = 2;
constexpr uint32_t kMaxBlockLength = 32768;
constexpr size_t kBlockHeadSize = 17; // up to the size pairs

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
void ReadBlockIdent(FileReader &source, BlockContainerHead &head);
// Reads the rest of the head after the ident words: the compression id, the block count and the
// size pairs. Returns false, having read nothing past the end, when the size pairs do not fit
// in what the source holds.
bool ReadBlockSizes(FileReader &source, BlockContainerHead &head);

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
bool DecodeBlocks(Reader &source, Writer &destination, const decoderinfo &info, uint8_t compression);

extern template bool DecodeBlocks(FileReader &, FileWriter &, const decoderinfo &, uint8_t);
extern template bool DecodeBlocks(FileReader &, MemoryWriter &, const decoderinfo &, uint8_t);
extern template bool DecodeBlocks(FileReader &, DiscardWriter &, const decoderinfo &, uint8_t);
extern template bool DecodeBlocks(SpanReader &, MemoryWriter &, const decoderinfo &, uint8_t);

} // namespace irvane
