#include "archive/decode_blocks.h"

#include <lzo/lzo1x.h>
#include <lzo/lzo2a.h>

#include <algorithm>
#include <string>

#include "engine/buffer_pool.h"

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
            log.Line("- Block data runs past the end of the archive.");
            return false;
        }
        packed.resize(have);
        source.Read(packed.data(), have);
        if (have == want) {
            destination.Write(packed.data(), have);
            continue;
        }
        // One byte more than needed keeps data() valid for an empty block.
        unpacked.resize(size_t{want} + 1);
        lzo_uint produced = want;
        int code = LZO_E_OK;
        if (compression == kCompressionLzo1x) {
            code = lzo1x_decompress_safe(packed.data(), have, unpacked.data(), &produced, nullptr);
        } else if (compression == kCompressionLzo2a) {
            code = lzo2a_decompress_safe(packed.data(), have, unpacked.data(), &produced, nullptr);
        } else {
            log.Line("- Unknown data compression.");
            return false;
        }
        LogResultCode(code, log);
        if (produced != want) {
            log.Line("- Error during decoding, did not get expected amount of data back!");
            return false;
        }
        destination.Write(unpacked.data(), want);
    }
    return true;
}

template bool DecodeBlocks(FileReader &, FileWriter &, const decoderinfo &, uint8_t, Diagnostics &);
template bool DecodeBlocks(FileReader &, MemoryWriter &, const decoderinfo &, uint8_t, Diagnostics &);
template bool DecodeBlocks(FileReader &, DiscardWriter &, const decoderinfo &, uint8_t, Diagnostics &);
template bool DecodeBlocks(SpanReader &, FileWriter &, const decoderinfo &, uint8_t, Diagnostics &);
template bool DecodeBlocks(SpanReader &, MemoryWriter &, const decoderinfo &, uint8_t, Diagnostics &);
template bool DecodeBlocks(SpanReader &, DiscardWriter &, const decoderinfo &, uint8_t, Diagnostics &);

} // namespace irvane
