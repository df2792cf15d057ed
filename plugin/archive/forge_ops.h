// The archive operations behind the exports; each works on CurrentArchive and returns the flag
// its export hands to the host. Open, read and write failures throw IoError.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_state.h"
#include "archive/decode_blocks.h"
#include "io/file_stream.h"
#include "vorlen_plugin.h"

namespace irvane {

constexpr uint32_t kRebuildAlignment = forge_format::filedata::kAlignment;

// Reads the index of the forge archive `fileName` into CurrentArchive and reports one line per
// entry through `itemCallback` (which may be null). Damaged tables give a log line and false.
bool LoadArchive(const std::string &fileName, ItemCallback *itemCallback, bool expanded);
// Logs the name, packed size and time of entry `index`.
bool ArchiveFileInfo(int32_t index);
// Writes entry `index` into the working folder: its decoded datafile, or in dump mode its
// stored bytes raw. True when the file was written completely.
bool ExtractEntry(int32_t index, bool dumpMode);
// Writes the loaded archive with entry `index` replaced by the file `fileName` to the archive's
// path with "NEW.forge" in place of its extension.
bool ReplaceEntry(const std::string &fileName, int32_t index);
// The offsets of the entries after `index` once its new container ends at `containerEnd`: all
// moved by the same amount when the container outgrows the space before the next entry, else
// unchanged. None when one of them would not fit in 32 bits.
std::optional<std::vector<uint32_t>> PlanReplaceOffsets(const std::vector<forgeentry> &entries, size_t index,
                                                        uint64_t containerEnd);
// Writes the loaded archive without entry `index` to the same output name as ReplaceEntry.
bool RemoveEntry(int32_t index);

// The operations over readers and outputs that the caller binds: the exports bind them to the
// archive's file and to new files, tests and fuzz targets to bytes in memory. The index must
// name a loaded entry (CheckEntryIndex).
//
// The index of the archive in `in`, whose path is `archivePath`, into CurrentArchive.
template <class Reader>
bool ReadArchiveIndex(Reader &in, const std::string &archivePath, ItemCallback report, bool expanded);
// Entry `index` of CurrentArchive, read from `in`, to one output.
template <class Reader, class Outputs> bool ExtractEntryFrom(Reader &in, size_t index, bool dumpMode, Outputs &outputs);

// A new FILEDATA container for entry `index`, made from a datafile: everything before the packed
// data, the packed data, and the payload size.
struct NewContainer {
    MemoryWriter front;
    MemoryWriter packedData;
    uint32_t payloadSize = 0;
};
// Builds it from the datafile in `file`; none, after a line saying why, when the file cannot be
// an archive entry.
template <class Reader> std::optional<NewContainer> BuildContainer(Reader &file, size_t index);
// The rebuilt archive from the loaded archive's bytes in `archive` with entry `index`'s container
// replaced by `container`, to one output.
template <class Reader, class Outputs>
bool WriteReplacedArchive(Reader &archive, size_t index, const NewContainer &container, Outputs &outputs);
// The rebuilt archive from the loaded archive's bytes in `in` without entry `index`, to one output.
template <class Reader, class Outputs> bool RemoveEntryFrom(Reader &in, size_t index, Outputs &outputs);
// The record index list of the datafile in `in` (a u16 count, then an id and a length per
// record) into `list`; false, after a "! " line, when the count does not fit in 16 bits.
template <class Reader> bool WalkRecords(Reader &in, MemoryWriter &list);

// The name an entry without a name gets: the archive's file name without extension and the
// entry number as at least four uppercase hexadecimal digits ("example000A").
std::string GeneratedEntryName(const std::string &archivePath, uint32_t index);

// True when `length` bytes from `offset` lie inside a file of `size` bytes, without overflow.
inline bool FitsIn(uint64_t offset, uint64_t length, uint64_t size) {
    return offset <= size && length <= size - offset;
}

// True when `index` names a loaded entry; otherwise logs a "! " line.
bool CheckEntryIndex(int32_t index);

// Stores the whole of `source`, from its start, as blocks of at most 32768 bytes into
// `destination` (each block a u32 0 and its bytes, uncompressed) and fills `info` with both
// sizes of each block; an empty source gives one block of length 0. `initResult` is the LZO
// initialisation's result: any value other than LZO_E_OK logs "! Compression error." for each
// block, and the blocks are stored all the same. Returns how many bytes came from the source:
// fewer than its size when it shrank while it was read.
template <class Reader>
uint64_t StoreBlocks(Reader &source, MemoryWriter &destination, decoderinfo &info, int initResult);
// The same, with the LZO library's initialisation called first.
template <class Reader> uint64_t StoreBlocks(Reader &source, MemoryWriter &destination, decoderinfo &info);

extern template uint64_t StoreBlocks(FileReader &, MemoryWriter &, decoderinfo &, int);
extern template uint64_t StoreBlocks(SpanReader &, MemoryWriter &, decoderinfo &, int);
extern template uint64_t StoreBlocks(FileReader &, MemoryWriter &, decoderinfo &);
extern template uint64_t StoreBlocks(SpanReader &, MemoryWriter &, decoderinfo &);

} // namespace irvane
