// Writing a copy of the datafile with one item rebuilt: string packages from their text files,
// textures from DDS, PNG or TGA files.
#include "datafile/datafile_ops.h"
#include "datafile/datafile_rebuild.h"
#include "io/paths.h"

namespace irvane {

template <class Outputs>
bool ReplaceDataItem(const binfile &df, int32_t index, const ByteSource &bytes, const std::string &newFile,
                     Outputs &outputs, Diagnostics &log) {
    return RebuildDatafile(df, bytes, {ItemReplacement{index, newFile}}, ReplaceExtension(df.path, "NEW"), outputs,
                           log);
}

template bool ReplaceDataItem(const binfile &, int32_t, const ByteSource &, const std::string &, OutputFolder &,
                              Diagnostics &);
template bool ReplaceDataItem(const binfile &, int32_t, const ByteSource &, const std::string &, MemoryOutputs &,
                              Diagnostics &);

} // namespace irvane
