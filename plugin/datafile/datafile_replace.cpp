// Writing a copy of the datafile with one item rebuilt: string packages from their text files,
// textures from DDS files.
#include "datafile/converters.h"
#include "datafile/datafile_ops.h"
#include "datafile/resource_types.h"

namespace irvane {

template <class Outputs>
bool ReplaceDataItem(const binfile &df, int32_t index, const ByteSource &bytes, const std::string &newFile,
                     Outputs &outputs, Diagnostics &log) {
    if (!CheckItemIndex(df, index, log)) return false;
    const auto i = static_cast<size_t>(index);
    MemoryWriter record;
    bool built = false;
    switch (df.items[i].typeId) {
    case type_ids::TextureData: built = ReplaceTextureFromDds(df, i, bytes, newFile, record, log); break;
    case type_ids::StringPackage: {
        const FileSource source(newFile);
        built = RebuildStringPackage(df, i, bytes, source, record, log);
        break;
    }
    default: log.Line("Unknown resource code, aborting."); return false;
    }
    if (!built) return false;

    log.Line("Exporting new file...");
    FileReader in(bytes);
    return WriteReplacedDatafile(df, in, i, record, outputs, log);
}

template bool ReplaceDataItem(const binfile &, int32_t, const ByteSource &, const std::string &, OutputFolder &,
                              Diagnostics &);
template bool ReplaceDataItem(const binfile &, int32_t, const ByteSource &, const std::string &, MemoryOutputs &,
                              Diagnostics &);

} // namespace irvane
