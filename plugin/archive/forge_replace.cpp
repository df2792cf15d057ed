// A rebuilt archive with one entry's FILEDATA container made anew from a datafile.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_state.h"
#include "archive/forge_ops.h"
#include "formats/datafile_format.h"
#include "formats/forge_format.h"
#include "io/paths.h"

namespace irvane {
namespace {

namespace filedata = forge_format::filedata;
namespace block = forge_format::block;
namespace rec = datafile_format::record;

// The walk goes on while more than this many bytes are left.
constexpr uint64_t kWalkSlack = 4;

// The head is 17 fixed bytes followed by four bytes per block, and the size pairs must stand in
// the order of the blocks behind them. info.blockcount may not exceed the length of either size
// list, since both are indexed up to it.
template <class Writer> void WriteBlockContainerHead(Writer &out, const decoderinfo &info) {
    out.U32(block::kIdentLow);
    out.U32(block::kIdentHigh);
    out.U16(block::kVersionValue);
    // This value goes into index and data containers alike; when a rebuild compresses,
    // WriteCompressedBlocks later overwrites the byte in the data container's head.
    out.U8(kCompressionLzo2a);
    out.U16(static_cast<uint16_t>(kMaxBlockLength));
    out.U16(static_cast<uint16_t>(kMaxBlockLength));
    out.U16(static_cast<uint16_t>(info.blockcount));
    for (size_t i = 0; i < info.blockcount; ++i) {
        out.U16(info.unpackedsizes[i]);
        out.U16(info.packedsizes[i]);
    }
}

// A 32-bit field to overwrite at an absolute output position, kept until the bytes around it have
// been copied from the old archive.
struct Patch {
    uint64_t at;
    uint32_t value;
};

} // namespace

// The size of a whole block container: its head plus the packed bytes, which already include each
// block's leading word. For 100000 bytes stored as four blocks, packed holds 100016 bytes and the
// head takes 17 + 16, so the result is 100049.
uint64_t ContainerBytes(const MemoryWriter &packed, const decoderinfo &info) {
    return packed.Position() + block::kSizes + block::kSizePair * info.blockcount;
}

// Builds all of a container that precedes its data bytes: the FILEDATA head, the complete index
// container, then the head of the data container. The caller must write the data blocks directly
// behind it. The data head has to stay last, because WriteCompressedBlocks finds it by counting
// back from the end of these bytes. payloadSize covers both block containers but not the FILEDATA
// head.
MemoryWriter ContainerFront(const ForgeIndex &a, size_t index, uint32_t payloadSize, const MemoryWriter &packedIndex,
                            const decoderinfo &indexInfo, const decoderinfo &dataInfo) {
    const forgeentry &entry = a.entries[index];
    const scimitarindex2 &record = a.records[index];
    const bool first = index == 0;
    MemoryWriter out;
    out.Bytes().reserve(filedata::kHeadSize + 2 * block::kSizes + packedIndex.Position() +
                        block::kSizePair * (indexInfo.blockcount + dataInfo.blockcount));
    out.Write(filedata::kMarkText, filedata::kMarkSize);
    // A name longer than its field is cut, and a shorter one is filled with zeros by the next
    // line, so the words after it keep their fixed offsets.
    out.Write(record.name.data(), std::min<size_t>(record.name.size(), filedata::kThirdWord - filedata::kName));
    out.Zeros(filedata::kThirdWord - out.Position());
    out.U32(entry.thirdword);
    out.U32(payloadSize);
    // The 64-bit value is written as two words, low half first.
    out.U32(static_cast<uint32_t>(record.quadword));
    out.U32(static_cast<uint32_t>(record.quadword >> 32));
    out.Zeros(filedata::kFirstFlag - filedata::kZeros);
    // The entry at index 0 takes a different flag and kind from the others, so the result depends
    // on the entry's position in the archive.
    out.U32(first ? filedata::kFirstEntryFlag : filedata::kOtherEntryFlag);
    out.U32(first ? filedata::kFirstEntryKind : filedata::kOtherEntryKind);
    out.U32(first ? filedata::kFirstEntryKind : filedata::kOtherEntryKind);
    out.U32(0);
    out.U32(record.unixtime);
    out.Zeros(filedata::kHeadSize - filedata::kZeroTail);
    WriteBlockContainerHead(out, indexInfo);
    out.Write(packedIndex.Bytes());
    WriteBlockContainerHead(out, dataInfo);
    return out;
}

// The record index list of a datafile. The walk stops at the first record that does not fit in
// the file.
template <class Reader> bool WalkRecords(Reader &in, MemoryWriter &list, Diagnostics &log) {
    // Holds the place of the record count, which is known only after the walk and is set by U16At
    // below. Each record then adds eight bytes, its id and its length, so three records give a
    // list of 26 bytes.
    list.U16(0);
    uint32_t count = 0;
    const uint64_t size = in.Size();
    in.Seek(0);
    // The body runs at least once, even for an empty file: its reads overrun, the loop breaks, and
    // the list is left with a count of 0, which still counts as success.
    do {
        const uint64_t start = in.Position();
        in.Seek(start + rec::kSize);
        const uint32_t s = in.U32();
        const uint32_t l = in.U32();
        in.Skip(l);
        uint64_t length = 0;
        uint32_t id = 0;
        // This byte tells whether an extension with m entries stands before the id; its length has
        // to be skipped to reach the id and added to the record's length.
        if (in.U8() != 0) {
            in.Skip(rec::kExtensionSkip);
            const uint32_t m = in.U32();
            in.Skip(rec::kExtensionEntrySize * m);
            id = in.U32();
            // Widened to 64 bits before adding, since s and l come from the file and two large
            // values would wrap in 32 bits and pass the size check below.
            length = uint64_t{s} + l + rec::kExtensionEntrySize * m + rec::kOverhead + rec::kExtensionHead;
        } else {
            id = in.U32();
            length = uint64_t{s} + l + rec::kOverhead;
        }
        // The size counts from the id on, so one below the id's width would move the walk backwards.
        if (in.Overran() || s < rec::kIdSize || length > size - start) break;
        // Moves to the record's end as computed from its sizes, because the reads above stopped
        // just after the id.
        in.Seek(start + length);
        list.U32(id);
        list.U32(static_cast<uint32_t>(length));
        ++count;
    } while (in.Position() + kWalkSlack < size);
    // The count field has 16 bits, so 65536 records would be stored as 0.
    if (count > 0xFFFF) {
        log.Line("! The new file holds " + std::to_string(count) +
                 " records, more than the 65535 an archive entry's index can list; nothing written.");
        return false;
    }
    list.U16At(0, static_cast<uint16_t>(count));
    return true;
}

// The template's body is only here, so PlanContainer in the rebuild code links against the
// FileReader version.
template bool WalkRecords(FileReader &, MemoryWriter &, Diagnostics &);
template bool WalkRecords(SpanReader &, MemoryWriter &, Diagnostics &);

// Builds the container in memory as two pieces, front and packedData, to be written one after the
// other. The data is packed before the front is made, because the front records the block sizes
// and the payload size. PlanContainer reaches the same front by counting the blocks instead of
// reading them.
template <class Reader>
std::optional<NewContainer> BuildContainer(const ForgeIndex &a, Reader &file, size_t index, Diagnostics &log) {
    if (file.Size() > kMaxStoredFile) {
        log.Line("! The new file is too large for an archive entry.");
        return std::nullopt;
    }
    log.Line("Building file index...");
    MemoryWriter list, packedIndex;
    decoderinfo indexInfo, dataInfo;
    if (!WalkRecords(file, list, log)) return std::nullopt;
    SpanReader listReader(list.Bytes());
    StoreBlocks(listReader, packedIndex, indexInfo, log);
    log.Line(std::to_string(packedIndex.Position()) + " bytes for compressed index.");
    log.Line("Compressing data (this could take a while)...");
    NewContainer c;
    // StoreBlocks returns how many bytes it took; fewer than the file's size means that the source
    // ended early, and the container is given up.
    if (StoreBlocks(file, c.packedData, dataInfo, log) < file.Size()) {
        log.Line("! The new file could not be read to its end; nothing written.");
        return std::nullopt;
    }
    log.Line(std::to_string(c.packedData.Position()) + " bytes for compressed data.");
    log.Line("Building file...");
    c.payloadSize =
        static_cast<uint32_t>(ContainerBytes(c.packedData, dataInfo) + ContainerBytes(packedIndex, indexInfo));
    c.front = ContainerFront(a, index, c.payloadSize, packedIndex, indexInfo, dataInfo);
    return c;
}

template std::optional<NewContainer> BuildContainer(const ForgeIndex &, FileReader &, size_t, Diagnostics &);
template std::optional<NewContainer> BuildContainer(const ForgeIndex &, SpanReader &, size_t, Diagnostics &);

// Copies the archive up to the entry, writes the new container, copies the rest from the next
// entry on, then patches the tables. index must already be in range, as it is used unchecked. The
// offset checks come before the output is opened.
template <class Reader, class Outputs>
bool WriteReplacedArchive(const ForgeIndex &a, Reader &archive, size_t index, const NewContainer &c, Outputs &outputs,
                          Diagnostics &log) {
    const uint32_t start = a.entries[index].dataoffset;
    const bool last = index + 1 >= a.entries.size();
    // For the last entry 0 stands for no next offset, which also passes the size check below.
    const uint32_t next = last ? 0 : a.entries[index + 1].dataoffset;
    if (start > archive.Size() || next > archive.Size()) {
        log.Line("! Damaged archive: the entry's data offsets lie past the end of the file; nothing written.");
        return false;
    }
    // The container's length is padded, not its absolute end. With an alignment of 2048, a length
    // of 5000 gets 1144 zeros and becomes 6144; the outer remainder keeps a length of 4096 from
    // gaining a whole extra 2048.
    const uint64_t length = c.front.Position() + c.packedData.Position();
    const uint64_t containerEnd = start + length + (kRebuildAlignment - length % kRebuildAlignment) % kRebuildAlignment;
    // Planned ahead of opening the output, so that an offset too large for 32 bits is refused
    // first.
    std::optional<std::vector<uint32_t>> later = PlanReplaceOffsets(a.entries, index, containerEnd);
    if (!later) {
        log.Line("! The rebuilt archive would move an entry past 4 GiB, beyond its 32-bit offsets; nothing written.");
        return false;
    }

    auto &&out = outputs.Open(ReplaceExtension(a.archivepath, "NEW.forge"), Durability::Synced);
    archive.Seek(0);
    // These bytes include the old tables, which are carried over as they are and corrected by the
    // patches at the end.
    if (CopyBytes(archive, out, start) < start) {
        log.Line("! The archive could not be read to its end; nothing written.");
        return false;
    }
    out.Write(c.front.Bytes());
    out.Write(c.packedData.Bytes());
    out.Zeros(containerEnd - out.Position());

    std::vector<Patch> patches;
    if (!last) {
        const uint64_t at = out.Position();
        // If the container ends before the next entry, zeros fill the gap and every later entry
        // keeps its offset. Otherwise the later entries follow directly and their offsets are
        // rewritten; when the end falls exactly on the next entry, the shift is 0 and the same
        // values are written again.
        if (next > at) {
            log.Line("File should be okay.");
            out.Zeros(next - at);
        } else {
            log.Line("Make sure to test the file first.");
            for (size_t j = index + 1; j < a.entries.size(); ++j)
                patches.push_back({a.entrytableoffset + kEntryRecordSize * j + forge_format::entry::kDataOffset,
                                   (*later)[j - index - 1]});
        }
        // The rest is copied as one stretch, so later entries keep their distances from each other
        // and one shift fits them all.
        archive.Seek(next);
        if (CopyBytes(archive, out, archive.Remaining()) < archive.Size() - next) {
            log.Line("! The archive could not be read to its end; nothing written.");
            return false;
        }
    }
    // The payload size is held in both the entry table and the record table, so the two patches
    // belong together.
    patches.push_back({a.entrytableoffset + kEntryRecordSize * index + forge_format::entry::kDataSize, c.payloadSize});
    patches.push_back(
        {a.recordtableoffset + kIndexRecordSize * index + forge_format::record::kPackedSize, c.payloadSize});
    // Tables lie before the data region; a field the output does not hold is left alone.
    for (const Patch &p : patches)
        if (p.at + 4 <= out.Position()) out.U32At(p.at, p.value);
    out.Close();
    log.Line("Done.");
    return true;
}

template bool WriteReplacedArchive(const ForgeIndex &, FileReader &, size_t, const NewContainer &, OutputFolder &,
                                   Diagnostics &);
template bool WriteReplacedArchive(const ForgeIndex &, SpanReader &, size_t, const NewContainer &, MemoryOutputs &,
                                   Diagnostics &);

// Gives the new offsets of the entries after index, the first result belonging to index + 1. An
// empty list means there are none, while nullopt means an offset would not fit in 32 bits.
std::optional<std::vector<uint32_t>> PlanReplaceOffsets(const std::vector<forgeentry> &entries, size_t index,
                                                        uint64_t containerEnd) {
    std::vector<uint32_t> planned;
    if (index + 1 >= entries.size()) return planned;
    const uint64_t next = entries[index + 1].dataoffset;
    // Entries only move back, never forward: a container that ends early gives a shift of 0. With
    // an end of 10240 and the next entry at 8192 the shift is 2048, so an entry at 12288 goes to
    // 14336.
    const uint64_t delta = containerEnd > next ? containerEnd - next : 0;
    for (size_t j = index + 1; j < entries.size(); ++j) {
        const uint64_t moved = entries[j].dataoffset + delta;
        if (moved > UINT32_MAX) return std::nullopt;
        planned.push_back(static_cast<uint32_t>(moved));
    }
    return planned;
}

// The offsets and sizes in the index describe the archive as it was loaded, so using them on a
// changed file would copy the wrong stretches. RebuildArchive and RemoveEntry call this before
// they open an output.
bool CheckUnchanged(const ForgeIndex &index, const ByteSource &archive, Diagnostics &log) {
    if (archive.Identity() == index.loaded) return true;
    log.Line("! The archive has changed since it was loaded; nothing written. Open it again.");
    return false;
}

// Replaces one entry as a rebuild with a single replacement and default packing; RebuildArchive
// makes the check for a changed archive. The replacement holds only a pointer to newFile, which
// must stay valid until the call returns.
template <class Outputs>
bool ReplaceEntry(const ForgeIndex &index, const ByteSource &archive, int32_t entry, const ByteSource &newFile,
                  Outputs &outputs, Diagnostics &log) {
    if (!CheckEntryIndex(index, entry, log)) return false;
    return RebuildArchive(index, archive, {EntryReplacement{entry, &newFile}},
                          ReplaceExtension(index.archivepath, "NEW.forge"), outputs, log);
}

template bool ReplaceEntry(const ForgeIndex &, const ByteSource &, int32_t, const ByteSource &, OutputFolder &,
                           Diagnostics &);
template bool ReplaceEntry(const ForgeIndex &, const ByteSource &, int32_t, const ByteSource &, MemoryOutputs &,
                           Diagnostics &);

} // namespace irvane
