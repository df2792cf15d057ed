// A rebuilt archive with one entry's FILEDATA container made anew from a datafile.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_state.h"
#include "archive/forge_ops.h"
#include "busy/busy_indicator.h"
#include "core/state.h"
#include "io/paths.h"

namespace irvane {
namespace {

constexpr uint32_t kBuildColour = 0x7F7F7F;
constexpr uint32_t kWriteColour = 0xF7F7F7;
constexpr size_t kContainerNameEnd = 391;
// The block count of a container is 16 bits wide.
constexpr uint64_t kMaxStoredFile = uint64_t{0xFFFF} * kMaxBlockLength;

// The record index list of a datafile: a u16 count, then (id, length) per record. The walk
// stops at the first record that does not fit in the file. False, after a "! " line, when the
// count does not fit in its 16 bits.
bool WalkRecords(FileReader &in, MemoryWriter &list) {
    list.U16(0);
    uint32_t count = 0;
    const uint64_t size = in.Size();
    in.Seek(0);
    do {
        const uint64_t start = in.Position();
        in.U32(); // type id
        const uint32_t s = in.U32();
        const uint32_t l = in.U32();
        in.Skip(l);
        uint64_t length = 0;
        uint32_t id = 0;
        if (in.U8() != 0) {
            in.Skip(3);
            const uint32_t m = in.U32();
            in.Skip(uint64_t{12} * m);
            id = in.U32();
            length = uint64_t{s} + l + uint64_t{12} * m + 20;
        } else {
            id = in.U32();
            length = uint64_t{s} + l + 13;
        }
        // The size counts from the id on, so one below 4 would move the walk backwards.
        if (in.Overran() || s < 4 || length > size - start) break;
        in.Seek(start + length);
        list.U32(id);
        list.U32(static_cast<uint32_t>(length));
        ++count;
    } while (in.Position() + 4 < size);
    if (count > 0xFFFF) {
        Log("! The new file holds " + std::to_string(count) +
            " records, more than the 65535 an archive entry's index can list; nothing written.");
        return false;
    }
    list.U16At(0, static_cast<uint16_t>(count));
    return true;
}

void WriteBlockContainerHead(MemoryWriter &out, const decoderinfo &info) {
    static const uint8_t ident[8] = {0x33, 0xAA, 0xFB, 0x57, 0x99, 0xFA, 0x04, 0x10};
    out.Write(ident, sizeof ident);
    out.U16(1);
    out.U8(kCompressionLzo2a);
    out.U16(static_cast<uint16_t>(kMaxBlockLength));
    out.U16(static_cast<uint16_t>(kMaxBlockLength));
    out.U16(static_cast<uint16_t>(info.blockcount));
    for (size_t i = 0; i < info.blockcount; ++i) {
        out.U16(info.unpackedsizes[i]);
        out.U16(info.packedsizes[i]);
    }
}

uint64_t ContainerBytes(const MemoryWriter &packed, const decoderinfo &info) {
    return packed.Position() + kBlockHeadSize + uint64_t{4} * info.blockcount;
}

// Everything of the new FILEDATA container before the packed data: the 440-byte head, the
// whole index container and the data container's head.
MemoryWriter ContainerFront(size_t index, uint32_t payloadSize, const MemoryWriter &packedIndex,
                            const decoderinfo &indexInfo, const decoderinfo &dataInfo) {
    const forgeentry &entry = CurrentArchive.entries[index];
    const scimitarindex2 &record = CurrentArchive.records[index];
    MemoryWriter out;
    out.Write("FILEDATA", 8);
    out.Write(record.name.data(), std::min(record.name.size(), kContainerNameEnd - 8));
    out.Zeros(kContainerNameEnd - out.Position());
    out.U32(entry.thirdword);
    out.U32(payloadSize);
    out.U32(static_cast<uint32_t>(record.quadword));
    out.U32(static_cast<uint32_t>(record.quadword >> 32));
    out.U32(0);
    out.U32(0);
    out.U32(index == 0 ? 1 : 0);
    out.U32(index == 0 ? 2 : 4);
    out.U32(index == 0 ? 2 : 4);
    out.U32(0);
    out.U32(record.unixtime);
    out.U32(0);
    out.U8(0);
    WriteBlockContainerHead(out, indexInfo);
    out.Write(packedIndex.Bytes());
    WriteBlockContainerHead(out, dataInfo);
    return out;
}

struct Patch {
    uint64_t at;
    uint32_t value;
};

bool WriteArchive(size_t index, const MemoryWriter &front, const MemoryWriter &packedData, uint32_t payloadSize) {
    const scimitar &a = CurrentArchive;
    FileReader archive(a.archivepath);
    if (!(archive.Identity() == a.loaded)) {
        Log("! The archive has changed since it was loaded; nothing written. Open it again.");
        return false;
    }
    const uint32_t start = a.entries[index].dataoffset;
    const bool last = index + 1 >= a.entries.size();
    const uint32_t next = last ? 0 : a.entries[index + 1].dataoffset;
    if (start > archive.Size() || next > archive.Size()) {
        Log("! Damaged archive: the entry's data offsets lie past the end of the file; nothing written.");
        return false;
    }
    const uint64_t length = front.Position() + packedData.Position();
    const uint64_t containerEnd = start + length + (kRebuildAlignment - length % kRebuildAlignment) % kRebuildAlignment;
    std::optional<std::vector<uint32_t>> later = PlanReplaceOffsets(a.entries, index, containerEnd);
    if (!later) {
        Log("! The rebuilt archive would move an entry past 4 GiB, beyond its 32-bit offsets; nothing written.");
        return false;
    }

    FileWriter out(ReplaceExtension(a.archivepath, "NEW.forge"), Durability::Synced);
    CopyBytes(archive, out, start);
    out.Write(front.Bytes());
    out.Write(packedData.Bytes());
    out.Zeros(containerEnd - out.Position());

    std::vector<Patch> patches;
    if (!last) {
        const uint64_t at = out.Position();
        if (next > at) {
            Log("File should be okay.");
            out.Zeros(next - at);
        } else {
            Log("Make sure to test the file first.");
            for (size_t j = index + 1; j < a.entries.size(); ++j)
                patches.push_back({a.entrytableoffset + kEntryRecordSize * j, (*later)[j - index - 1]});
        }
        archive.Seek(next);
        if (CopyBytes(archive, out, archive.Remaining()) < archive.Size() - next) {
            Log("! The archive could not be read to its end; nothing written.");
            return false;
        }
    }
    patches.push_back({a.entrytableoffset + kEntryRecordSize * index + 12, payloadSize});
    patches.push_back({a.recordtableoffset + kIndexRecordSize * index, payloadSize});
    // Tables lie before the data region; a field the output does not hold is left alone.
    for (const Patch &p : patches)
        if (p.at + 4 <= out.Position()) out.U32At(p.at, p.value);
    out.Close();
    Log("Done.");
    return true;
}

} // namespace

std::optional<std::vector<uint32_t>> PlanReplaceOffsets(const std::vector<forgeentry> &entries, size_t index,
                                                        uint64_t containerEnd) {
    std::vector<uint32_t> planned;
    if (index + 1 >= entries.size()) return planned;
    const uint64_t next = entries[index + 1].dataoffset;
    const uint64_t delta = containerEnd > next ? containerEnd - next : 0;
    for (size_t j = index + 1; j < entries.size(); ++j) {
        const uint64_t moved = entries[j].dataoffset + delta;
        if (moved > UINT32_MAX) return std::nullopt;
        planned.push_back(static_cast<uint32_t>(moved));
    }
    return planned;
}

bool ReplaceEntry(const std::string &fileName, int32_t index) {
    if (!CheckEntryIndex(index)) return false;
    const auto i = static_cast<size_t>(index);
    Log("Replacing " + CurrentArchive.records[i].name);
    BusyScope building(kBuildColour);
    MemoryWriter packedIndex, packedData;
    decoderinfo indexInfo, dataInfo;
    {
        FileReader file(fileName);
        if (file.Size() > kMaxStoredFile) {
            Log("! The new file is too large for an archive entry.");
            return false;
        }
        Log("Building file index...");
        MemoryWriter list;
        if (!WalkRecords(file, list)) return false;
        SpanReader listReader(list.Bytes());
        StoreBlocks(listReader, packedIndex, indexInfo);
        Log(std::to_string(packedIndex.Position()) + " bytes for compressed index.");
        Log("Compressing data (this could take a while)...");
        StoreBlocks(file, packedData, dataInfo);
        Log(std::to_string(packedData.Position()) + " bytes for compressed data.");
    }
    Log("Building file...");
    const auto payloadSize =
        static_cast<uint32_t>(ContainerBytes(packedData, dataInfo) + ContainerBytes(packedIndex, indexInfo));
    MemoryWriter front = ContainerFront(i, payloadSize, packedIndex, indexInfo, dataInfo);
    building.Stop();

    Log("Rebuilding archive...");
    BusyScope writing(kWriteColour);
    return WriteArchive(i, front, packedData, payloadSize);
}

} // namespace irvane
