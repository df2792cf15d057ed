// Which packing the data of an archive's entries already uses.
#include "archive/compress_blocks.h"
#include "archive/forge_ops.h"
#include "formats/forge_format.h"

namespace irvane {

namespace filedata = forge_format::filedata;

// Passes the index container by its size list alone, decoding nothing, to reach the data
// container.
template <class Reader> bool EntryHoldsLzo1xData(Reader &in, uint64_t container) {
    in.Seek(container + filedata::kHeadSize);
    BlockContainerHead index;
    ReadBlockIdent(in, index);
    if (in.Overran() || !ReadBlockSizes(in, index)) return false;
    // Counted from the first block: packed sizes 100 and 50 put the data head 4 + 100 + 4 + 50 =
    // 158 bytes on.
    const uint64_t dataHead = in.Position() + BlockBytes(index.info);
    if (dataHead > in.Size()) return false;
    in.Seek(dataHead);
    BlockContainerHead data;
    ReadBlockIdent(in, data);
    if (in.Overran() || !ReadBlockSizes(in, data) || data.compression != kCompressionLzo1x) return false;
    // Equal sizes mean a stored block, so the LZO1X id alone proves nothing; 20000 packed for
    // 32768 unpacked does.
    for (uint32_t b = 0; b < data.info.blockcount; ++b)
        if (data.info.packedsizes[b] != data.info.unpackedsizes[b]) return true;
    return false;
}

bool HoldsLzo1xData(const ForgeIndex &index, const ByteSource &archive) {
    FileReader in(archive);
    // One match settles the answer; an entry whose offset is at or past the end is skipped.
    for (const forgeentry &entry : index.entries)
        if (entry.dataoffset < in.Size() && EntryHoldsLzo1xData(in, entry.dataoffset)) return true;
    return false;
}

} // namespace irvane
