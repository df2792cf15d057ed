/*
 * Writes a source as uncompressed blocks, each a zero lead word followed by the raw bytes, and
 * records the block sizes in info. The destination is appended to, while info starts afresh. The
 * LZO start-up result affects only the log, not the stored data.
 */
#include <lzo/lzoconf.h>

#include <algorithm>
#include <vector>

#include "archive/forge_ops.h"

namespace irvane {

template <class Reader>
uint64_t StoreBlocks(Reader &source, MemoryWriter &destination, decoderinfo &info, int initResult, Diagnostics &log) {
    info = decoderinfo{};
    uint64_t got = 0;
    source.Seek(0);
    std::vector<uint8_t> &bytes = destination.Bytes();
    bytes.reserve(bytes.size() + static_cast<size_t>(source.Remaining() + (source.Remaining() / kMaxBlockLength + 1) *
                                                                              forge_format::block::kLeadWord));
    // Runs at least once, so an empty source still yields one block of length 0.
    do {
        auto length = static_cast<size_t>(std::min<uint64_t>(kMaxBlockLength, source.Remaining()));
        if (initResult != LZO_E_OK) log.Line("! Compression error.");
        // Nothing is packed, so both sizes agree; they are kept in 16 bits, which kMaxBlockLength
        // must fit.
        info.unpackedsizes.push_back(static_cast<uint16_t>(length));
        info.packedsizes.push_back(static_cast<uint16_t>(length));
        ++info.blockcount;
        destination.U32(0);
        // Read straight into the destination: no block buffer, no second copy.
        const size_t at = bytes.size();
        // Resizing may move the buffer, so data() is taken afterwards.
        bytes.resize(at + length);
        got += source.Read(bytes.data() + at, length);
    } while (source.Position() < source.Size());
    return got;
}

template <class Reader>
uint64_t StoreBlocks(Reader &source, MemoryWriter &destination, decoderinfo &info, Diagnostics &log) {
    return StoreBlocks(source, destination, info, lzo_init(), log);
}

// The templates are defined here, so another reader type needs its own instantiations.
template uint64_t StoreBlocks(FileReader &, MemoryWriter &, decoderinfo &, int, Diagnostics &);
template uint64_t StoreBlocks(SpanReader &, MemoryWriter &, decoderinfo &, int, Diagnostics &);
template uint64_t StoreBlocks(FileReader &, MemoryWriter &, decoderinfo &, Diagnostics &);
template uint64_t StoreBlocks(SpanReader &, MemoryWriter &, decoderinfo &, Diagnostics &);

} // namespace irvane
