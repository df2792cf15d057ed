// The archive operations: each takes the index it works on, the bytes it reads (a byte source,
// or a reader over one), where its outputs go and where its log lines go, and keeps no state of
// its own, so that several may run at once on several threads. Open, read and write failures
// throw IoError; an output the run refuses throws OutputRefused.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_state.h"
#include "archive/decode_blocks.h"
#include "engine/byte_source.h"
#include "engine/diagnostics.h"
#include "io/file_stream.h"
#include "io/output_run.h"

namespace irvane {

constexpr uint32_t kRebuildAlignment = forge_format::filedata::kAlignment;

// Reads the index of the forge archive in `source`, whose path is `archivePath`, into `index`
// and reports one line per entry through `report` (which may be empty). Damaged tables give a
// log line, no entries and false; a file that is no forge archive gives a line and false and
// leaves the entries `index` held.
bool LoadForgeIndex(const ByteSource &source, const std::string &archivePath, ForgeIndex &index, Diagnostics &log,
                    const ItemReport &report, bool expanded);
// The list's line of the entry whose record is `r`, as the load reports it: its name, or in
// expanded form its name and byte size, built in `buffer`. Valid while both are unchanged.
const char *EntryLine(const scimitarindex2 &r, bool expanded, std::string &buffer);
// Logs the name, packed size and time of entry `entry`.
bool LogEntryInfo(const ForgeIndex &index, int32_t entry, Diagnostics &log);
// Writes entry `entry` to `outputs`: its decoded datafile, or in dump mode its stored bytes raw.
// True when the file was written completely. The data's blocks are decoded on up to `threads`
// threads (DecodeBlocksParallel), with the same output and lines.
template <class Outputs>
bool ExtractEntry(const ForgeIndex &index, const ByteSource &archive, int32_t entry, bool dumpMode, Outputs &outputs,
                  Diagnostics &log, unsigned threads = 1);
// The bytes entry `entry` decodes to, summed from its data container's block sizes without
// decoding a block; none when its containers cannot be read so far (its extraction says why).
std::optional<uint64_t> DecodedEntrySize(const ForgeIndex &index, const ByteSource &archive, int32_t entry);
// Writes the archive with entry `entry` replaced by the datafile in `newFile` to the archive's
// path with "NEW.forge" in place of its extension (as `outputs` places it).
template <class Outputs>
bool ReplaceEntry(const ForgeIndex &index, const ByteSource &archive, int32_t entry, const ByteSource &newFile,
                  Outputs &outputs, Diagnostics &log);
// One entry a rebuild stores anew: its index and the datafile that becomes its data.
struct EntryReplacement {
    int32_t entry = 0;
    const ByteSource *file = nullptr;
};
// Writes the archive with every listed entry's container made anew from its file, each as
// ReplaceEntry makes one, in one pass over `archive`, to `outputName` (as `outputs` places it).
// The entries must be distinct entries of the index. False, with nothing written, after a line
// saying why, when a replacement is refused or a file cannot be read to its end. With one
// replacement it writes what ReplaceEntry writes, with the same lines.
template <class Outputs>
bool RebuildArchive(const ForgeIndex &index, const ByteSource &archive, std::vector<EntryReplacement> replacements,
                    const std::string &outputName, Outputs &outputs, Diagnostics &log);
// Writes the archive without entry `entry` to the same output name as ReplaceEntry.
template <class Outputs>
bool RemoveEntry(const ForgeIndex &index, const ByteSource &archive, int32_t entry, Outputs &outputs, Diagnostics &log);
// The same to `outputName` (as `outputs` places it).
template <class Outputs>
bool RemoveEntry(const ForgeIndex &index, const ByteSource &archive, int32_t entry, const std::string &outputName,
                 Outputs &outputs, Diagnostics &log);

// The steps of ReplaceEntry and RemoveEntry, for a caller that opens the files between them.
// The lines before a removal.
void AnnounceRemove(const ForgeIndex &index, size_t entry, Diagnostics &log);
// False, after a line, when `archive` is not the file the index was loaded from.
bool CheckUnchanged(const ForgeIndex &index, const ByteSource &archive, Diagnostics &log);

// The offsets of the entries after `index` once its new container ends at `containerEnd`: all
// moved by the same amount when the container outgrows the space before the next entry, else
// unchanged. None when one of them would not fit in 32 bits.
std::optional<std::vector<uint32_t>> PlanReplaceOffsets(const std::vector<forgeentry> &entries, size_t index,
                                                        uint64_t containerEnd);

// The operations over readers that the caller binds: files or bytes in memory. The entry must
// be one of the index (CheckEntryIndex).
//
// The index of the archive in `in`, whose path is `archivePath`, into `a`.
template <class Reader>
bool ReadArchiveIndex(Reader &in, const std::string &archivePath, ForgeIndex &a, Diagnostics &log,
                      const ItemReport &report, bool expanded);
// Entry `entry` of `a`, read from `in`, to one output.
template <class Reader, class Outputs>
bool ExtractEntryFrom(const ForgeIndex &a, Reader &in, size_t entry, bool dumpMode, Outputs &outputs, Diagnostics &log,
                      unsigned threads = 1);

// A new FILEDATA container for entry `index`, made from a datafile: everything before the packed
// data, the packed data, and the payload size.
struct NewContainer {
    MemoryWriter front;
    MemoryWriter packedData;
    uint32_t payloadSize = 0;
};
// The block count of a container is 16 bits wide: the largest file an entry can hold.
constexpr uint64_t kMaxStoredFile = uint64_t{0xFFFF} * kMaxBlockLength;
// Everything of a new FILEDATA container for entry `index` before the packed data: the 440-byte
// head with `payloadSize`, the whole index container and the data container's head.
MemoryWriter ContainerFront(const ForgeIndex &a, size_t index, uint32_t payloadSize, const MemoryWriter &packedIndex,
                            const decoderinfo &indexInfo, const decoderinfo &dataInfo);
// The bytes of a block container whose blocks (with their leading words) are `packed`.
uint64_t ContainerBytes(const MemoryWriter &packed, const decoderinfo &info);
// Builds it for entry `index` of `a` from the datafile in `file`; none, after a line saying why,
// when the file cannot be an archive entry.
template <class Reader>
std::optional<NewContainer> BuildContainer(const ForgeIndex &a, Reader &file, size_t index, Diagnostics &log);
// The rebuilt archive from the archive's bytes in `archive` with entry `index`'s container
// replaced by `container`, to one output.
template <class Reader, class Outputs>
bool WriteReplacedArchive(const ForgeIndex &a, Reader &archive, size_t index, const NewContainer &container,
                          Outputs &outputs, Diagnostics &log);
// The rebuilt archive from the archive's bytes in `in` without entry `index`, to one output:
// `outputName`, or the name RemoveEntry gives it.
template <class Reader, class Outputs>
bool RemoveEntryFrom(const ForgeIndex &a, Reader &in, size_t index, Outputs &outputs, Diagnostics &log);
template <class Reader, class Outputs>
bool RemoveEntryFrom(const ForgeIndex &a, Reader &in, size_t index, const std::string &outputName, Outputs &outputs,
                     Diagnostics &log);
// The record index list of the datafile in `in` (a u16 count, then an id and a length per
// record) into `list`; false, after a "! " line, when the count does not fit in 16 bits.
template <class Reader> bool WalkRecords(Reader &in, MemoryWriter &list, Diagnostics &log);

// The name an entry without a name gets: the archive's file name without extension and the
// entry number as at least four uppercase hexadecimal digits ("example000A").
std::string GeneratedEntryName(const std::string &archivePath, uint32_t index);

// True when `length` bytes from `offset` lie inside a file of `size` bytes, without overflow.
inline bool FitsIn(uint64_t offset, uint64_t length, uint64_t size) {
    return offset <= size && length <= size - offset;
}

// True when `entry` names an entry of `a`; otherwise logs a "! " line.
bool CheckEntryIndex(const ForgeIndex &a, int32_t entry, Diagnostics &log);

// Stores the whole of `source`, from its start, as blocks of at most 32768 bytes into
// `destination` (each block a u32 0 and its bytes, uncompressed) and fills `info` with both
// sizes of each block; an empty source gives one block of length 0. `initResult` is the LZO
// initialisation's result: any value other than LZO_E_OK logs "! Compression error." for each
// block, and the blocks are stored all the same. Returns how many bytes came from the source:
// fewer than its size when it shrank while it was read.
template <class Reader>
uint64_t StoreBlocks(Reader &source, MemoryWriter &destination, decoderinfo &info, int initResult, Diagnostics &log);
// The same, with the LZO library's initialisation called first.
template <class Reader>
uint64_t StoreBlocks(Reader &source, MemoryWriter &destination, decoderinfo &info, Diagnostics &log);

extern template uint64_t StoreBlocks(FileReader &, MemoryWriter &, decoderinfo &, int, Diagnostics &);
extern template uint64_t StoreBlocks(SpanReader &, MemoryWriter &, decoderinfo &, int, Diagnostics &);
extern template uint64_t StoreBlocks(FileReader &, MemoryWriter &, decoderinfo &, Diagnostics &);
extern template uint64_t StoreBlocks(SpanReader &, MemoryWriter &, decoderinfo &, Diagnostics &);

} // namespace irvane
