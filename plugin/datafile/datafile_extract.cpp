// Turning one listed item into files: dispatch by type to the datafile's own extractions and to
// the converters of textures and meshes.
#include "datafile/converters.h"
#include "datafile/datafile_ops.h"
#include "datafile/resource_types.h"

namespace irvane {

template <class Outputs>
bool ExtractDataItem(const binfile &df, int32_t index, const ByteSource &bytes, bool dumpMode, Outputs &outputs,
                     Diagnostics &log, AlsoWrite also) {
    if (!CheckItemIndex(df, index, log)) return false;
    const auto i = static_cast<size_t>(index);
    const binentry &item = df.items[i];
    if (dumpMode) {
        log.Line("Dumping data for " + item.name);
        return DumpRawResource(df, i, bytes, outputs, log);
    }
    switch (ExtractionOf(item.typeId)) {
    case Extraction::DdsFile: return ExtractTextureDds(df, i, bytes, outputs, log, also);
    case Extraction::MeshExport: return ExportMesh(df, i, bytes, outputs, log, also);
    case Extraction::UnicodeText: return ExtractStringPackage(df, i, bytes, outputs, log);
    case Extraction::TextureSetDump: return DumpTextureSet(df, i, bytes, outputs, log);
    case Extraction::LogLine:
        if (ReportReferences(df, i, bytes, log)) return true;
        log.Refused(Refusal::Unsupported,
                    item.name + " is " + ResourceTypeName(item.typeId) + ", which is written to no file.");
        return false;
    case Extraction::Nothing: return true; // nothing to write by design, which is no failure
    case Extraction::RawDump: break;
    }
    log.Line(item.name + " is an unknown filetype. Dumping.");
    return DumpRawResource(df, i, bytes, outputs, log);
}

template bool ExtractDataItem(const binfile &, int32_t, const ByteSource &, bool, OutputFolder &, Diagnostics &,
                              AlsoWrite);
template bool ExtractDataItem(const binfile &, int32_t, const ByteSource &, bool, MemoryOutputs &, Diagnostics &,
                              AlsoWrite);

} // namespace irvane
