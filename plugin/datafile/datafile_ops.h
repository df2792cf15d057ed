// The datafile operations behind the exports, one per host command, and the extractors and
// builders they dispatch to. Each opens its own streams and frees them before it returns.
#pragma once

#include <cstdint>
#include <string>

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

} // namespace irvane
