// The string package's row of the type table: its text file out, its record rebuilt from one.
#include "datafile/datafile_ops.h"
#include "datafile/resource_types.h"

namespace irvane {
namespace {

template <class Outputs>
bool ExtractText(const binfile &df, size_t index, const ByteSource &bytes, Outputs &out, Diagnostics &log, AlsoWrite) {
    return ExtractStringPackage(df, index, bytes, out, log);
}

bool ReplaceText(const binfile &df, size_t index, const ByteSource &bytes, const std::string &path,
                 MemoryWriter &record, Diagnostics &log) {
    const FileSource source(path);
    return RebuildStringPackage(df, index, bytes, source, record, log);
}

} // namespace

const TypeHandlers kStringPackageHandlers{&ExtractText<OutputFolder>, &ExtractText<MemoryOutputs>, &ReplaceText};

} // namespace irvane
