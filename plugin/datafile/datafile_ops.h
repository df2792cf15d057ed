// The datafile operations behind the exports, one per host command, and the extractors and
// builders they dispatch to. Each opens its own streams and frees them before it returns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datafile/datafile_state.h"
#include "io/file_stream.h"
#include "vorlen_plugin.h"

namespace irvane {

// Checks the datafile, fills CurrentDatafile and reports one listing line per record.
bool LoadDatafile(const std::string &fileName, ItemCallback *itemCallback, bool expanded);

// Extracts one listed item by its type, or raw in dump mode; the result is what the host counts.
bool ExtractDataItem(int32_t index, bool dumpMode);
bool DumpRawResource(int32_t index);
bool DumpTextureSet(int32_t index);
bool ExtractStringPackage(int32_t index);
bool ReportReferences(int32_t index);
bool SkipEnvironmentalMesh(int32_t index);

// Writes a copy of the datafile with one item rebuilt from `fileName`, beside the datafile.
bool ReplaceDataItem(const std::string &fileName, int32_t index);
// Builds a string package record from its text file into `record`; false (after logging why)
// when the source is refused. A string id that is not a decimal number throws.
bool RebuildStringPackage(const std::string &fileName, int32_t index, MemoryWriter &record);

// The operations over readers and outputs that the caller binds: the exports bind them to the
// datafile and to new files, tests and fuzz targets to bytes in memory.
//
// Checks the datafile in `in` and fills CurrentDatafile (but its path) from it.
template <class Reader> bool ListDatafile(Reader &in, ItemCallback callback, bool expanded);
// The whole of a string package source that begins with FF FE; false after a line otherwise.
template <class Reader> bool ReadUnicodeSource(Reader &in, std::vector<uint8_t> &source);
// The string package record for `item`, read from the datafile in `in`, rebuilt from `source`.
template <class Reader>
bool BuildStringPackage(Reader &in, const binentry &item, const std::vector<uint8_t> &source, MemoryWriter &record);
// The datafile in `in` with item `index` exchanged for `record`, to one output.
template <class Reader, class Outputs>
bool WriteReplacedDatafile(Reader &in, size_t index, const MemoryWriter &record, Outputs &outputs);
// The text file of the string package `item`, at list position `index`, whose payload is
// `payload`, to one output.
template <class Outputs>
bool WriteStringPackageText(const binentry &item, size_t index, const std::vector<uint8_t> &payload, Outputs &outputs);

} // namespace irvane
