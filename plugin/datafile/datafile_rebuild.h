// A copy of a datafile with many items rebuilt at once: textures from DDS, PNG or TGA files,
// string packages from their text files, each as the single replacement builds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "datafile/binfile.h"
#include "engine/byte_source.h"
#include "engine/diagnostics.h"
#include "io/file_stream.h"
#include "io/output_run.h"

namespace irvane {

// One item a rebuild makes anew from the file at `path`.
struct ItemReplacement {
    int32_t index = 0;
    std::string path;
};

// Writes the datafile in `bytes` with every listed item rebuilt from its file to `outputName`
// (as `outputs` places it). The items must be distinct items of `df`. False, with nothing
// written, after the lines saying why, when any replacement is refused (a type that cannot be
// replaced, a file its builder rejects) or the datafile cannot be read to its end. With one
// replacement it writes what ReplaceDataItem writes, with the same lines.
template <class Outputs>
bool RebuildDatafile(const binfile &df, const ByteSource &bytes, std::vector<ItemReplacement> replacements,
                     const std::string &outputName, Outputs &outputs, Diagnostics &log);

// One rebuilt record and the item it takes the place of.
struct RebuiltRecord {
    size_t index = 0;
    const MemoryWriter *record = nullptr;
};
// The datafile in `in` with each listed item (in ascending order, distinct) exchanged for its
// record, to `outputName`.
template <class Reader, class Outputs>
bool WriteRebuiltDatafile(const binfile &df, Reader &in, const std::vector<RebuiltRecord> &records,
                          const std::string &outputName, Outputs &outputs, Diagnostics &log);

} // namespace irvane
