// One archive entry back to the datafile it holds, or its stored bytes raw in dump mode.
#include <algorithm>
#include <string>

#include "archive/archive_state.h"
#include "archive/decode_blocks.h"
#include "archive/forge_ops.h"
#include "busy/busy_indicator.h"
#include "core/state.h"
#include "io/paths.h"

namespace irvane {
namespace {

constexpr uint32_t kExtractColour = 0xFFFFFF;
constexpr uint64_t kPayloadSizeAt = 395;
constexpr uint64_t kDumpStart = 391;
constexpr uint64_t kContainerHead = 440;

// The dump copies a whole 2048-byte page more for payloads of 392 to 2047 bytes.
uint64_t DumpLength(uint32_t datasize) {
    if (datasize < kRebuildAlignment && datasize > kDumpStart) return uint64_t{datasize} + kRebuildAlignment;
    return datasize;
}

bool Dump(FileReader &in, uint32_t datasize, const std::string &outName) {
    in.Back(8);
    FileWriter out(outName);
    const uint64_t want = DumpLength(datasize);
    // The container's own bytes must all be there; the extra page of small entries may run
    // past the end of the archive's last entry.
    const uint64_t needed = std::min(want, kContainerHead - kDumpStart + datasize);
    const uint64_t copied = CopyBytes(in, out, want);
    const std::string counts = std::to_string(copied) + " of " + std::to_string(want) + " bytes copied.";
    if (copied < needed) {
        Log("! The archive ends inside the entry: " + counts);
        return false;
    }
    out.Close();
    if (copied < want) Log("- The archive ends inside the entry's last page: " + counts);
    return true;
}

bool DecodeEntry(FileReader &in, uint32_t datasize, const std::string &outName) {
    BlockContainerHead index;
    ReadBlockIdent(in, index);
    if (index.ident[0] != kBlockIdentLow || index.ident[1] != kBlockIdentHigh) {
        Log("! Aborting... Possible sound file.");
        return false;
    }
    if (!ReadBlockSizes(in, index)) {
        Log("! Damaged archive: the entry's index container runs past the end of the file.");
        return false;
    }
    uint64_t dataHead = in.Position() + BlockBytes(index.info);
    DiscardWriter nothing;
    DecodeBlocks(in, nothing, index.info, index.compression);
    // Only the position after the index container matters, also when its decoding failed.
    in.Seek(dataHead);

    BlockContainerHead data;
    ReadBlockIdent(in, data);
    if (data.ident[1] != kBlockIdentHigh && data.ident[0] != kBlockIdentLow) {
        Log("Ident failure.");
        return false;
    }
    BusyScope busy(kExtractColour);
    if (!ReadBlockSizes(in, data)) {
        Log("! Damaged archive: the entry's data container runs past the end of the file.");
        return false;
    }
    FileWriter out(outName);
    decoderinfo &info = data.info;
    if (info.blockcount == 1 && datasize < info.packedsizes[0]) info.packedsizes[0] = static_cast<uint16_t>(datasize);
    if (!DecodeBlocks(in, out, info, data.compression)) return false;
    out.Close();
    return true;
}

} // namespace

bool ExtractEntry(int32_t index, bool dumpMode) {
    if (!CheckEntryIndex(index)) return false;
    const auto i = static_cast<size_t>(index);
    const forgeentry &entry = CurrentArchive.entries[i];
    const scimitarindex2 &record = CurrentArchive.records[i];
    ArchiveStreamScope stream(CurrentArchive.archivepath);
    FileReader &in = *ArchiveStream;
    in.Seek(entry.dataoffset);
    Log("Extracting " + record.name);
    if (ReadFixedName(8) != "FILEDATA") {
        Log("! Filedata failure.");
        return false;
    }
    in.Seek(entry.dataoffset + kPayloadSizeAt);
    uint32_t payload = in.U32();
    if (payload != entry.datasize) {
        Log("! Filesize failure. (" + std::to_string(payload) + ", expected " + std::to_string(entry.datasize) + ")");
        return false;
    }
    // The output lands in the working folder whatever separators or drive the name holds.
    std::string outName =
        SafeOutputName(record.name, GeneratedEntryName(CurrentArchive.archivepath, static_cast<uint32_t>(i)));
    if (dumpMode) return Dump(in, entry.datasize, outName);
    in.Skip(41);
    return DecodeEntry(in, entry.datasize, outName);
}

} // namespace irvane
