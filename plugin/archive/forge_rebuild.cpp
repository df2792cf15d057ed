// A rebuilt archive with many entries' FILEDATA containers made anew, in one pass over the
// archive: the unchanged entries' stored bytes are copied, each new container is written as it
// is reached, its data streamed from its file (stored, or compressed ahead on threads).
#include <lzo/lzoconf.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_state.h"
#include "archive/compress_blocks.h"
#include "archive/forge_ops.h"
#include "formats/forge_format.h"

namespace irvane {
namespace {

namespace block = forge_format::block;

// A new container with everything known but its data, which is read only when it is written.
struct PlannedContainer {
    size_t entry = 0;
    const ByteSource *file = nullptr;
    MemoryWriter front;
    decoderinfo dataInfo;
    uint32_t payloadSize = 0;
    uint64_t paddedLength = 0; // the container with its zero fill to the next 2048 bytes
    uint64_t start = 0;        // where it is written in the output
};

// The data blocks StoreBlocks makes of `size` bytes: at most 32768 each, one of 0 for none.
decoderinfo DataBlocks(uint64_t size) {
    decoderinfo info;
    do {
        const auto length = static_cast<uint16_t>(std::min<uint64_t>(kMaxBlockLength, size));
        info.unpackedsizes.push_back(length);
        info.packedsizes.push_back(length);
        ++info.blockcount;
        size -= length;
    } while (size > 0);
    return info;
}

// What BuildContainer does, with the same lines, but the data's blocks only counted.
// Compressed, its data's size is known only once written: the lengths planned are those stored,
// the most it can take.
std::optional<PlannedContainer> PlanContainer(const ForgeIndex &a, const ByteSource &file, size_t index, bool compress,
                                              Diagnostics &log) {
    if (file.Size() > kMaxStoredFile) {
        log.Line("! The new file is too large for an archive entry.");
        return std::nullopt;
    }
    log.Line("Building file index...");
    MemoryWriter list, packedIndex;
    decoderinfo indexInfo;
    {
        FileReader in(file);
        if (!WalkRecords(in, list, log)) return std::nullopt;
    }
    SpanReader listReader(list.Bytes());
    StoreBlocks(listReader, packedIndex, indexInfo, log);
    log.Line(std::to_string(packedIndex.Position()) + " bytes for compressed index.");
    log.Line("Compressing data (this could take a while)...");
    PlannedContainer c;
    c.entry = index;
    c.file = &file;
    c.dataInfo = DataBlocks(file.Size());
    const int init = lzo_init();
    for (uint32_t i = 0; i < c.dataInfo.blockcount; ++i)
        if (init != LZO_E_OK) log.Line("! Compression error.");
    const uint64_t packedData = file.Size() + uint64_t{block::kLeadWord} * c.dataInfo.blockcount;
    if (!compress) log.Line(std::to_string(packedData) + " bytes for compressed data.");
    log.Line("Building file...");
    const uint64_t dataContainer = packedData + block::kSizes + block::kSizePair * c.dataInfo.blockcount;
    c.payloadSize = static_cast<uint32_t>(dataContainer + ContainerBytes(packedIndex, indexInfo));
    c.front = ContainerFront(a, index, c.payloadSize, packedIndex, indexInfo, c.dataInfo);
    const uint64_t length = c.front.Position() + packedData;
    c.paddedLength = length + (kRebuildAlignment - length % kRebuildAlignment) % kRebuildAlignment;
    return c;
}

// The data blocks of `c` from its file, each after its leading word; false when the file
// gives fewer bytes than it had when it was planned.
template <class Writer> bool WriteDataBlocks(const PlannedContainer &c, Writer &out, std::vector<uint8_t> &buffer) {
    FileReader in(*c.file);
    buffer.resize(kMaxBlockLength);
    for (uint32_t i = 0; i < c.dataInfo.blockcount; ++i) {
        const uint16_t length = c.dataInfo.unpackedsizes[i];
        out.U32(0);
        if (in.Read(buffer.data(), length) < length) return false;
        out.Write(buffer.data(), length);
    }
    return true;
}

// The same with the blocks compressed; `c.front` then takes their packed sizes and the payload
// size, to be written over the head that went before them. False when the file gives fewer bytes.
template <class Writer>
bool WriteCompressedBlocks(PlannedContainer &c, BlockCompressor &blocks, Writer &out, Diagnostics &log) {
    uint64_t packedData = 0;
    for (uint32_t i = 0; i < c.dataInfo.blockcount; ++i) {
        const BlockCompressor::Block b = blocks.Next();
        if (!b.whole) return false;
        out.U32(0);
        out.Write(b.bytes, b.packed);
        c.dataInfo.packedsizes[i] = b.packed;
        packedData += block::kLeadWord + b.packed;
    }
    log.Line(std::to_string(packedData) + " bytes for compressed data.");
    const uint64_t indexContainer =
        c.payloadSize - (c.file->Size() + uint64_t{block::kLeadWord} * c.dataInfo.blockcount + block::kSizes +
                         block::kSizePair * c.dataInfo.blockcount);
    c.payloadSize =
        static_cast<uint32_t>(indexContainer + packedData + block::kSizes + block::kSizePair * c.dataInfo.blockcount);
    // The front as ContainerFront made it, given the real sizes; its length does not change.
    std::vector<uint8_t> &fixed = c.front.Bytes();
    const size_t dataHead = fixed.size() - block::kSizes - block::kSizePair * c.dataInfo.blockcount;
    StoreU32(fixed.data() + forge_format::filedata::kPayloadSize, c.payloadSize);
    fixed[dataHead + block::kCompression] = kCompressionLzo1x;
    for (uint32_t i = 0; i < c.dataInfo.blockcount; ++i)
        StoreU16(fixed.data() + dataHead + block::kSizes + block::kSizePair * i + 2, c.dataInfo.packedsizes[i]);
    return true;
}

// Copies n bytes from the reader's position through `buffer`, which one rebuild keeps for all
// its stretches; the count copied, short when the source ends first.
template <class Writer> uint64_t CopyStretch(FileReader &in, Writer &out, uint64_t n, std::vector<uint8_t> &buffer) {
    // Up to 1 MiB, no more than the stretch needs: a rebuild of a small archive zeroes no megabyte.
    buffer.resize(std::max<size_t>(buffer.size(), static_cast<size_t>(std::min<uint64_t>(n, 1 << 20))));
    if (buffer.empty()) return 0;
    uint64_t copied = 0;
    while (copied < n) {
        const auto take = static_cast<size_t>(std::min<uint64_t>(n - copied, buffer.size()));
        const size_t got = in.Read(buffer.data(), take);
        out.Write(buffer.data(), got);
        copied += got;
        if (got < take) break;
    }
    return copied;
}

struct Patch {
    uint64_t at;
    uint32_t value;
};

} // namespace

template <class Outputs>
bool RebuildArchive(const ForgeIndex &a, const ByteSource &archive, std::vector<EntryReplacement> replacements,
                    const std::string &outputName, Outputs &outputs, Diagnostics &log, RebuildPacking packing) {
    for (const EntryReplacement &r : replacements)
        if (!CheckEntryIndex(a, r.entry, log)) return false;
    std::stable_sort(replacements.begin(), replacements.end(),
                     [](const EntryReplacement &x, const EntryReplacement &y) { return x.entry < y.entry; });
    for (size_t k = 1; k < replacements.size(); ++k)
        if (replacements[k].entry == replacements[k - 1].entry) {
            log.Line("! Entry " + std::to_string(replacements[k].entry) + " is replaced twice; nothing written.");
            return false;
        }

    std::vector<PlannedContainer> planned;
    planned.reserve(replacements.size());
    for (const EntryReplacement &r : replacements) {
        const auto i = static_cast<size_t>(r.entry);
        log.Line("Replacing " + a.records[i].name);
        std::optional<PlannedContainer> c = PlanContainer(a, *r.file, i, packing.compress, log);
        if (!c) return false;
        planned.push_back(std::move(*c));
    }
    log.Line("Rebuilding archive...");
    if (!CheckUnchanged(a, archive, log)) return false;

    // Before a byte is written: the offsets checked, and every entry's place with the containers
    // at their planned lengths (compressed ones end up no longer, so nothing moves further).
    const size_t count = a.entries.size();
    {
        uint64_t delta = 0, copiedTo = 0;
        size_t next = 0;
        bool beyond = false; // an entry would lie past 4 GiB
        for (const PlannedContainer &c : planned) {
            const size_t i = c.entry;
            for (; next <= i; ++next)
                beyond = beyond || a.entries[next].dataoffset + delta > UINT32_MAX;
            const uint64_t start = a.entries[i].dataoffset;
            const bool last = i + 1 >= count;
            const uint64_t after = last ? 0 : a.entries[i + 1].dataoffset;
            if (start > archive.Size() || after > archive.Size()) {
                log.Line("! Damaged archive: the entry's data offsets lie past the end of the file; nothing written.");
                return false;
            }
            if (start < copiedTo) {
                log.Line("! Damaged archive: entry " + std::to_string(i) +
                         " begins before the entry ahead of it ends; nothing written.");
                return false;
            }
            const uint64_t containerEnd = start + delta + c.paddedLength;
            if (!last) {
                if (after + delta <= containerEnd) delta = containerEnd - after;
                copiedTo = after;
            }
        }
        for (; next < count; ++next)
            beyond = beyond || a.entries[next].dataoffset + delta > UINT32_MAX;
        if (beyond) {
            log.Line(
                "! The rebuilt archive would move an entry past 4 GiB, beyond its 32-bit offsets; nothing written.");
            return false;
        }
    }

    std::optional<BlockCompressor> compressed;
    if (packing.compress) {
        std::vector<const ByteSource *> files;
        for (const PlannedContainer &c : planned)
            files.push_back(c.file);
        compressed.emplace(std::move(files), packing.threads);
    }
    auto &&out = outputs.Open(outputName, Durability::Synced);
    FileReader in(archive);
    std::vector<uint8_t> buffer, stretch;
    // Each entry's shift from the containers before it, and whether its offset is rewritten (as
    // after "Make sure to test"), known as each container is written.
    std::vector<uint64_t> shift(count, 0);
    std::vector<bool> moved(count, false);
    uint64_t delta = 0, from = 0;
    bool rewrite = false, lastReplaced = false;
    size_t next = 0;
    for (PlannedContainer &c : planned) {
        const size_t i = c.entry;
        for (; next <= i; ++next) {
            shift[next] = delta;
            moved[next] = rewrite;
        }
        const uint64_t start = a.entries[i].dataoffset;
        in.Seek(from);
        if (CopyStretch(in, out, start - from, stretch) < start - from) {
            log.Line("! The archive could not be read to its end; nothing written.");
            return false;
        }
        const uint64_t containerStart = out.Position();
        c.start = containerStart;
        out.Write(c.front.Bytes());
        const bool whole =
            compressed ? WriteCompressedBlocks(c, *compressed, out, log) : WriteDataBlocks(c, out, buffer);
        if (!whole) {
            log.Line("! The new file could not be read to its end; nothing written.");
            return false;
        }
        const uint64_t length = out.Position() - containerStart;
        c.paddedLength = length + (kRebuildAlignment - length % kRebuildAlignment) % kRebuildAlignment;
        out.Zeros(containerStart + c.paddedLength - out.Position());
        lastReplaced = i + 1 >= count;
        if (lastReplaced) break;
        from = a.entries[i + 1].dataoffset;
        const uint64_t containerEnd = containerStart + c.paddedLength;
        if (from + delta > containerEnd) {
            log.Line("File should be okay.");
            out.Zeros(from + delta - out.Position());
        } else {
            log.Line("Make sure to test the file first.");
            delta = containerEnd - from; // every later entry moves by the new total
            rewrite = true;
        }
    }
    for (; next < count; ++next) {
        shift[next] = delta;
        moved[next] = rewrite;
    }
    if (!lastReplaced) {
        in.Seek(from);
        if (CopyStretch(in, out, in.Remaining(), stretch) < archive.Size() - from) {
            log.Line("! The archive could not be read to its end; nothing written.");
            return false;
        }
    }

    std::vector<Patch> patches;
    for (size_t j = 0; j < count; ++j)
        if (moved[j])
            patches.push_back({a.entrytableoffset + kEntryRecordSize * j + forge_format::entry::kDataOffset,
                               static_cast<uint32_t>(a.entries[j].dataoffset + shift[j])});
    for (const PlannedContainer &c : planned) {
        patches.push_back(
            {a.entrytableoffset + kEntryRecordSize * c.entry + forge_format::entry::kDataSize, c.payloadSize});
        patches.push_back(
            {a.recordtableoffset + kIndexRecordSize * c.entry + forge_format::record::kPackedSize, c.payloadSize});
    }
    // The compressed containers' heads with their sizes, all at the end: a write behind the
    // output's end flushes its buffer, once here rather than once per container.
    if (compressed)
        for (const PlannedContainer &c : planned)
            out.WriteAt(c.start, c.front.Bytes().data(), c.front.Bytes().size());
    // Tables lie before the data region; a field the output does not hold is left alone.
    for (const Patch &p : patches)
        if (p.at + 4 <= out.Position()) out.U32At(p.at, p.value);
    out.Close();
    log.Line("Done.");
    return true;
}

template <class Outputs>
bool RebuildArchive(const ForgeIndex &a, const ByteSource &archive, std::vector<EntryReplacement> replacements,
                    const std::string &outputName, Outputs &outputs, Diagnostics &log) {
    return RebuildArchive(a, archive, std::move(replacements), outputName, outputs, log, RebuildPacking{});
}

template bool RebuildArchive(const ForgeIndex &, const ByteSource &, std::vector<EntryReplacement>, const std::string &,
                             OutputFolder &, Diagnostics &);
template bool RebuildArchive(const ForgeIndex &, const ByteSource &, std::vector<EntryReplacement>, const std::string &,
                             MemoryOutputs &, Diagnostics &);
template bool RebuildArchive(const ForgeIndex &, const ByteSource &, std::vector<EntryReplacement>, const std::string &,
                             OutputFolder &, Diagnostics &, RebuildPacking);
template bool RebuildArchive(const ForgeIndex &, const ByteSource &, std::vector<EntryReplacement>, const std::string &,
                             MemoryOutputs &, Diagnostics &, RebuildPacking);

} // namespace irvane
