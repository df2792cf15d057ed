// Turning one listed item into files: dispatch by type to the handlers the type table registers
// (textures, meshes, string packages) and to the datafile's own dumps.
#include "datafile/datafile_ops.h"
#include "datafile/resource_types.h"
#include "io/paths.h"

namespace irvane {
namespace {

// Said once for the item, however many files it becomes.
void NoteRenamed(const binfile &df, size_t index, Diagnostics &log) {
    bool renamed = false;
    SafeOutputName(df.items[index].name, "", &renamed);
    if (renamed) log.Line(RenamedOutputLine(df.items[index].name, ItemOutputName(df, index)));
}

} // namespace

template <class Outputs>
bool ExtractDataItem(const binfile &df, int32_t index, const ByteSource &bytes, bool dumpMode, Outputs &outputs,
                     Diagnostics &log, AlsoWrite also) {
    if (!CheckItemIndex(df, index, log)) return false;
    const auto i = static_cast<size_t>(index);
    const binentry &item = df.items[i];
    if (dumpMode) {
        log.Line("Dumping data for " + item.name);
        NoteRenamed(df, i, log);
        return DumpRawResource(df, i, bytes, outputs, log);
    }
    if (const TypeHandlers *handlers = HandlersOf(item.typeId); handlers && ExtractorOf<Outputs>(*handlers)) {
        NoteRenamed(df, i, log);
        return ExtractorOf<Outputs>(*handlers)(df, i, bytes, outputs, log, also);
    }
    switch (ExtractionOf(item.typeId)) {
    case Extraction::TextureSetDump: return DumpTextureSet(df, i, bytes, outputs, log);
    case Extraction::LogLine:
        if (ReportReferences(df, i, bytes, log)) return true;
        log.Refused(Refusal::Unsupported,
                    item.name + " is " + ResourceTypeName(item.typeId) + ", which is written to no file.");
        return false;
    case Extraction::Nothing: return true; // nothing to write by design, which is no failure
    // The types of their own handlers are dispatched above.
    case Extraction::DdsFile:
    case Extraction::MeshExport:
    case Extraction::UnicodeText:
    case Extraction::RawDump: break;
    }
    log.Line(item.name + " is an unknown filetype. Dumping.");
    NoteRenamed(df, i, log);
    return DumpRawResource(df, i, bytes, outputs, log);
}

template bool ExtractDataItem(const binfile &, int32_t, const ByteSource &, bool, OutputFolder &, Diagnostics &,
                              AlsoWrite);
template bool ExtractDataItem(const binfile &, int32_t, const ByteSource &, bool, MemoryOutputs &, Diagnostics &,
                              AlsoWrite);

} // namespace irvane
