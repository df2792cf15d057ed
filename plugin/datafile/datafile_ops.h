// The datafile operations: each takes the datafile value it works on, the datafile's bytes (a
// byte source, or a reader over one), where its outputs go and where its log lines go, and keeps
// no state of its own, so that several may run at once on several threads, on different
// datafiles or on one read-only. Open, read and write failures throw IoError; an output the run
// refuses throws OutputRefused. Outputs is OutputFolder or MemoryOutputs.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "datafile/binfile.h"
#include "datafile/resource_types.h"
#include "engine/byte_source.h"
#include "engine/diagnostics.h"
#include "io/file_stream.h"
#include "io/output_run.h"

namespace irvane {

// Lists the datafile in `source`, whose path is `path`, into `df`: logs "Opening", checks the
// head record and reports one line per record through `report` (which may be empty). False
// (after its line) when the head record runs past the end of the file or fails its check, which
// leaves the items `df` held.
bool LoadDatafile(const ByteSource &source, const std::string &path, binfile &df, Diagnostics &log,
                  const ItemReport &report, bool expanded);
// The listing alone from the reader `in`: fills `df` but its path.
template <class Reader>
bool ListDatafile(Reader &in, binfile &df, Diagnostics &log, const ItemReport &report, bool expanded);

// The list's line of `item`, as the listing reports it: its name, or in expanded form its id,
// name and type, built in `buffer`. Valid while both are unchanged.
const char *ItemLine(const binentry &item, bool expanded, std::string &buffer);

// True when `index` names an item of `df`; otherwise logs a "! " line.
bool CheckItemIndex(const binfile &df, int32_t index, Diagnostics &log);

// Extracts item `index` of `df` by its type, or raw in dump mode; the result is what the host
// counts. Types with handlers of their own (HandlersOf) go to them; the converters of textures
// and meshes write the formats of `also` as well.
template <class Outputs>
bool ExtractDataItem(const binfile &df, int32_t index, const ByteSource &bytes, bool dumpMode, Outputs &outputs,
                     Diagnostics &log, AlsoWrite also = {});

// The extractions the dispatch chooses among, for an item index that CheckItemIndex accepted.
//
// The item's record as it lies in the file, to NAME.TYPEID.
template <class Outputs>
bool DumpRawResource(const binfile &df, size_t index, const ByteSource &bytes, Outputs &outputs, Diagnostics &log);
// The texture set's three identifiers, added to the datafile's dump file of the run.
template <class Outputs>
bool DumpTextureSet(const binfile &df, size_t index, const ByteSource &bytes, Outputs &outputs, Diagnostics &log);
// The string package as a UTF-16 text file, one line per string.
template <class Outputs>
bool ExtractStringPackage(const binfile &df, size_t index, const ByteSource &bytes, Outputs &outputs,
                          Diagnostics &log);
// The texture set info's reference count, as a log line; no file.
bool ReportReferences(const binfile &df, size_t index, const ByteSource &bytes, Diagnostics &log);
// The text file of string package item `index` of `df`, whose payload is `payload`, to one output.
template <class Outputs>
bool WriteStringPackageText(const binfile &df, size_t index, std::span<const uint8_t> payload, Outputs &outputs,
                            Diagnostics &log);

// Writes a copy of the datafile with item `index` rebuilt from the file at `newFile` (a DDS file
// for a texture, a text file for a string package) to the datafile's path with "NEW" in place of
// its extension, as `outputs` places it.
template <class Outputs>
bool ReplaceDataItem(const binfile &df, int32_t index, const ByteSource &bytes, const std::string &newFile,
                     Outputs &outputs, Diagnostics &log);

// The steps of a string package's replacement, for sources already open.
//
// The string package record for item `index` of `df`, read from `bytes`, rebuilt from the text
// file in `source`, into `record`; false (after a line) when either is refused. A string id that
// is not a decimal number throws std::runtime_error.
bool RebuildStringPackage(const binfile &df, size_t index, const ByteSource &bytes, const ByteSource &source,
                          MemoryWriter &record, Diagnostics &log);
// The whole of a string package source that begins with FF FE; false after a line otherwise.
template <class Reader> bool ReadUnicodeSource(Reader &in, std::vector<uint8_t> &source, Diagnostics &log);
// The string package record for `item`, read from the datafile in `in`, rebuilt from `source`.
template <class Reader>
bool BuildStringPackage(Reader &in, const binentry &item, const std::vector<uint8_t> &source, MemoryWriter &record,
                        Diagnostics &log);
// The datafile in `in` with item `index` of `df` exchanged for `record`, to one output.
template <class Reader, class Outputs>
bool WriteReplacedDatafile(const binfile &df, Reader &in, size_t index, const MemoryWriter &record, Outputs &outputs,
                           Diagnostics &log);

// Consumes exactly `length` bytes and returns the text before the first zero byte, looked for
// among the first `keep` bytes only; "Unnamed" for a length of 0.
template <class Reader>
std::string ReadResourceName(Reader &in, uint32_t length, size_t keep = std::numeric_limits<size_t>::max()) {
    if (length == 0) return "Unnamed";
    return in.ReadText(length, keep);
}

} // namespace irvane
