#include <lzo/lzoconf.h>

#include <algorithm>
#include <vector>

#include "archive/forge_ops.h"
#include "core/state.h"

namespace irvane {

template <class Reader> void StoreBlocks(Reader &source, MemoryWriter &destination, decoderinfo &info, int initResult) {
    info = decoderinfo{};
    source.Seek(0);
    std::vector<uint8_t> &bytes = destination.Bytes();
    bytes.reserve(bytes.size() +
                  static_cast<size_t>(source.Remaining() + (source.Remaining() / kMaxBlockLength + 1) * forge_format::block::kLeadWord));
    do {
        auto length = static_cast<size_t>(std::min<uint64_t>(kMaxBlockLength, source.Remaining()));
        if (initResult != LZO_E_OK) Log("! Compression error.");
        info.unpackedsizes.push_back(static_cast<uint16_t>(length));
        info.packedsizes.push_back(static_cast<uint16_t>(length));
        ++info.blockcount;
        destination.U32(0);
        // Read straight into the destination: no block buffer, no second copy.
        const size_t at = bytes.size();
        bytes.resize(at + length);
        source.Read(bytes.data() + at, length);
    } while (source.Position() < source.Size());
}

template <class Reader> void StoreBlocks(Reader &source, MemoryWriter &destination, decoderinfo &info) {
    StoreBlocks(source, destination, info, lzo_init());
}

template void StoreBlocks(FileReader &, MemoryWriter &, decoderinfo &, int);
template void StoreBlocks(SpanReader &, MemoryWriter &, decoderinfo &, int);
template void StoreBlocks(FileReader &, MemoryWriter &, decoderinfo &);
template void StoreBlocks(SpanReader &, MemoryWriter &, decoderinfo &);

} // namespace irvane
