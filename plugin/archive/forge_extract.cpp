// One archive entry back to the datafile it holds, or its stored bytes raw in dump mode.
#include <algorithm>
#include <optional>
#include <span>
#include <string>

#include "archive/archive_state.h"
#include "archive/decode_blocks.h"
#include "archive/forge_ops.h"
#include "formats/forge_format.h"
#include "io/paths.h"

namespace irvane {
namespace {

namespace filedata = forge_format::filedata;

// A dump copies the container from its third word on.
constexpr uint64_t kDumpStart = filedata::kThirdWord;

// The dump copies a whole 2048-byte page more for payloads of 392 to 2047 bytes.
uint64_t DumpLength(uint32_t datasize) {
    if (datasize < kRebuildAlignment && datasize > kDumpStart) return uint64_t{datasize} + kRebuildAlignment;
    return datasize;
}

// The entry's time becomes the output's modification time, as tar gives a member its time; an
// entry without a time (0) leaves the time the file was written. Given through the open file
// before it takes its name, so the name is not looked up again.
// Writers into memory have no time to give.
template <class Writer> void AskTime(Writer &out, uint32_t unixtime) {
    if constexpr (requires { out.SetModifiedTime(int64_t{}); })
        if (unixtime != 0) out.SetModifiedTime(unixtime);
}
template <class Writer> void TellTime(const Writer &out, Diagnostics &log) {
    if constexpr (requires { out.TimeError(); })
        if (!out.TimeError().empty())
            log.Line("- The entry's time was not given to \"" + out.Path() + "\": " + out.TimeError());
}

template <class Reader, class Outputs>
bool Dump(Reader &in, uint64_t container, uint32_t datasize, uint32_t unixtime, const std::string &outName,
          Outputs &outputs, Diagnostics &log) {
    in.Seek(container + kDumpStart);
    auto &&out = outputs.Open(outName, Durability::Cached, {}, NameLook::AtLink);
    const uint64_t want = DumpLength(datasize);
    // The container's own bytes must all be there; the extra page of small entries may run
    // past the end of the archive's last entry.
    const uint64_t needed = std::min(want, filedata::kHeadSize - kDumpStart + datasize);
    const uint64_t copied = CopyBytes(in, out, want);
    const std::string counts = std::to_string(copied) + " of " + std::to_string(want) + " bytes copied.";
    if (copied < needed) {
        log.Refuse(Refusal::Damaged, "The archive ends inside the entry: " + counts);
        return false;
    }
    AskTime(out, unixtime);
    out.Close();
    TellTime(out, log);
    if (copied < want) log.Line("- The archive ends inside the entry's last page: " + counts);
    return true;
}

template <class Reader, class Outputs>
bool DecodeEntry(Reader &in, uint32_t datasize, uint32_t unixtime, const std::string &outName, Outputs &outputs,
                 Diagnostics &log, unsigned threads) {
    BlockContainerHead index;
    ReadBlockIdent(in, index);
    if (index.ident[0] != kBlockIdentLow || index.ident[1] != kBlockIdentHigh) {
        log.Refuse(Refusal::Unsupported, "Aborting... Possible sound file.");
        return false;
    }
    if (!ReadBlockSizes(in, index)) {
        log.Refuse(Refusal::Damaged, "Damaged archive: the entry's index container runs past the end of the file.");
        return false;
    }
    uint64_t dataHead = in.Position() + BlockBytes(index.info);
    DiscardWriter nothing;
    DecodeBlocks(in, nothing, index.info, index.compression, log);
    // Only the position after the index container matters, also when its decoding failed.
    in.Seek(dataHead);

    BlockContainerHead data;
    ReadBlockIdent(in, data);
    // Either word passes, unlike the index check above: kept so that every entry that extracted before still does.
    if (data.ident[1] != kBlockIdentHigh && data.ident[0] != kBlockIdentLow) {
        log.Line("Ident failure.");
        log.Refused(Refusal::Damaged, "Ident failure.");
        return false;
    }
    if (!ReadBlockSizes(in, data)) {
        log.Refuse(Refusal::Damaged, "Damaged archive: the entry's data container runs past the end of the file.");
        return false;
    }
    auto &&out = outputs.Open(outName, Durability::Cached, {}, NameLook::AtLink);
    decoderinfo &info = data.info;
    if (info.blockcount == 1 && datasize < info.packedsizes[0]) info.packedsizes[0] = static_cast<uint16_t>(datasize);
    if constexpr (requires { out.Expect(uint64_t{0}); }) {
        uint64_t decoded = 0;
        for (size_t i = 0; i < info.blockcount && i < info.unpackedsizes.size(); ++i)
            decoded += info.unpackedsizes[i];
        out.Expect(decoded);
    }
    if (!DecodeBlocksParallel(in, out, info, data.compression, threads, log)) return false;
    AskTime(out, unixtime);
    out.Close();
    TellTime(out, log);
    return true;
}

} // namespace

template <class Reader, class Outputs>
bool ExtractEntryFrom(const ForgeIndex &a, Reader &in, size_t i, bool dumpMode, Outputs &outputs, Diagnostics &log,
                      unsigned threads) {
    const forgeentry &entry = a.entries[i];
    const scimitarindex2 &record = a.records[i];
    const uint64_t container = entry.dataoffset;
    // The container's head and both block containers (or the dump's bytes), as the index sizes
    // them, in one read.
    if constexpr (requires { in.ReadAheadTo(container); })
        in.ReadAheadTo(container + std::max(filedata::kHeadSize + entry.datasize,
                                            dumpMode ? kDumpStart + DumpLength(entry.datasize) : 0));
    in.Seek(container + filedata::kMark);
    log.Line("Extracting " + record.name);
    if (in.ReadText(filedata::kMarkSize) != filedata::kMarkText) {
        log.Refuse(Refusal::Damaged, "Filedata failure.");
        return false;
    }
    in.Seek(container + filedata::kPayloadSize);
    uint32_t payload = in.U32();
    if (payload != entry.datasize) {
        log.Refuse(Refusal::Damaged, "Filesize failure. (" + std::to_string(payload) + ", expected " +
                                         std::to_string(entry.datasize) + ")");
        return false;
    }
    // The output lands in the output folder whatever separators or drive the name holds.
    bool renamed = false;
    std::string outName =
        SafeOutputName(record.name, GeneratedEntryName(a.archivepath, static_cast<uint32_t>(i)), &renamed);
    if (renamed) log.Line(RenamedOutputLine(record.name, outName));
    if (dumpMode) return Dump(in, container, entry.datasize, record.unixtime, outName, outputs, log);
    in.Seek(container + filedata::kHeadSize);
    return DecodeEntry(in, entry.datasize, record.unixtime, outName, outputs, log, threads);
}

template bool ExtractEntryFrom(const ForgeIndex &, FileReader &, size_t, bool, OutputFolder &, Diagnostics &, unsigned);
template bool ExtractEntryFrom(const ForgeIndex &, SpanReader &, size_t, bool, MemoryOutputs &, Diagnostics &,
                               unsigned);

template <class Outputs>
bool ExtractEntry(const ForgeIndex &index, const ByteSource &archive, int32_t entry, bool dumpMode, Outputs &outputs,
                  Diagnostics &log, unsigned threads) {
    if (!CheckEntryIndex(index, entry, log)) return false;
    const std::span<const uint8_t> memory = archive.Memory();
    if (!memory.empty() || archive.Size() == 0) {
        SpanReader in(memory);
        return ExtractEntryFrom(index, in, static_cast<size_t>(entry), dumpMode, outputs, log, threads);
    }
    FileReader in(archive);
    return ExtractEntryFrom(index, in, static_cast<size_t>(entry), dumpMode, outputs, log, threads);
}

std::optional<uint64_t> DecodedEntrySize(const ForgeIndex &index, const ByteSource &archive, int32_t entry) {
    if (entry < 0 || static_cast<size_t>(entry) >= index.entries.size()) return std::nullopt;
    FileReader in(archive);
    in.Seek(uint64_t{index.entries[static_cast<size_t>(entry)].dataoffset} + filedata::kHeadSize);
    BlockContainerHead head;
    ReadBlockIdent(in, head);
    if (head.ident[0] != kBlockIdentLow || head.ident[1] != kBlockIdentHigh || !ReadBlockSizes(in, head))
        return std::nullopt;
    in.Seek(in.Position() + BlockBytes(head.info));
    ReadBlockIdent(in, head);
    if ((head.ident[1] != kBlockIdentHigh && head.ident[0] != kBlockIdentLow) || !ReadBlockSizes(in, head))
        return std::nullopt;
    uint64_t total = 0;
    for (uint16_t length : head.info.unpackedsizes)
        total += length;
    return total;
}

template bool ExtractEntry(const ForgeIndex &, const ByteSource &, int32_t, bool, OutputFolder &, Diagnostics &,
                           unsigned);
template bool ExtractEntry(const ForgeIndex &, const ByteSource &, int32_t, bool, MemoryOutputs &, Diagnostics &,
                           unsigned);
template bool ExtractEntry(const ForgeIndex &, const ByteSource &, int32_t, bool, KeepingOutputs &, Diagnostics &,
                           unsigned);

} // namespace irvane
