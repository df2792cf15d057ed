#include <lzo/lzoconf.h>

#include <algorithm>
#include <vector>

#include "archive/forge_ops.h"
#include "core/state.h"

namespace irvane {

template <class Reader> void StoreBlocks(Reader &source, MemoryWriter &destination, decoderinfo &info, int initResult) {
    info = decoderinfo{};
    source.Seek(0);
    std::vector<uint8_t> block(kMaxBlockLength);
    do {
        auto length = static_cast<size_t>(std::min<uint64_t>(kMaxBlockLength, source.Remaining()));
        source.Read(block.data(), length);
        if (initResult != LZO_E_OK) Log("! Compression error.");
        info.unpackedsizes.push_back(static_cast<uint16_t>(length));
        info.packedsizes.push_back(static_cast<uint16_t>(length));
        ++info.blockcount;
        destination.U32(0);
        destination.Write(block.data(), length);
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
