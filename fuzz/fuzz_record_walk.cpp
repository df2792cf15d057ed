// Walks an arbitrary file as the records of a replacement datafile and stores it as blocks, in
// memory. Every listed record must fit in the file, one after the other, and the blocks must
// hold the whole file.
#include <cstddef>
#include <cstdint>

#include "archive/decode_blocks.h"
#include "fuzz_memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzing::StartQuiet();
    irvane::SpanReader in({data, size});
    irvane::MemoryWriter list;
    if (!irvane::WalkRecords(in, list, fuzzing::Quiet())) return 0;
    irvane::SpanReader walked(list.Bytes());
    const uint16_t count = walked.U16();
    fuzzing::Check(list.Position() == 2 + uint64_t{8} * count);
    uint64_t at = 0;
    for (uint16_t i = 0; i < count; ++i) {
        walked.U32(); // the record id
        at += walked.U32();
        fuzzing::Check(at <= size);
    }

    irvane::MemoryWriter packed;
    irvane::decoderinfo info;
    irvane::StoreBlocks(in, packed, info, 0, fuzzing::Quiet());
    uint64_t stored = 0;
    for (uint16_t n : info.unpackedsizes)
        stored += n;
    fuzzing::Check(stored == size && info.blockcount == info.packedsizes.size());
    irvane::SpanReader blocks(packed.Bytes());
    irvane::MemoryWriter back;
    fuzzing::Check(irvane::DecodeBlocks(blocks, back, info, irvane::kCompressionLzo2a, fuzzing::Quiet()));
    fuzzing::Check(back.Bytes() == std::vector<uint8_t>(data, data + size));
    return 0;
}
