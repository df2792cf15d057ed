// Turning one listed item into files: dispatch by type, raw dumps, texture set summaries and
// string package text files.
#include <algorithm>
#include <vector>

#include "busy/busy_indicator.h"
#include "core/state.h"
#include "datafile/converters.h"
#include "datafile/datafile_ops.h"
#include "datafile/datafile_state.h"
#include "datafile/resource_types.h"
#include "formats/datafile_format.h"
#include "io/output_run.h"
#include "io/paths.h"

namespace irvane {
namespace {

constexpr uint32_t kStringBarColour = 0x0000FF;
// Prefix, entry value, string id and length in front of every string's text.
constexpr uint64_t kStringEntryHead = datafile_format::strings::kEntryText;

// Up to `most` bytes of the item's payload, never beyond the end of its record; reads through
// the open DatafileStream. False, after a "! " line, when the file has shrunk since it was
// listed and the bytes are gone.
bool ReadPayload(const binentry &item, uint64_t most, std::vector<uint8_t> &bytes) {
    bytes.clear();
    int64_t from = PayloadOffset(item);
    if (item.end > from) {
        bytes.resize(static_cast<size_t>(std::min<uint64_t>(most, static_cast<uint64_t>(item.end - from))));
        DatafileStream->Seek(static_cast<uint64_t>(from));
        if (DatafileStream->Read(bytes.data(), bytes.size()) < bytes.size()) {
            Log("! The datafile is shorter than when it was listed; " + item.name + " is not written.");
            return false;
        }
    }
    return true;
}

template <class Writer> void PutUnits(Writer &out, const std::string &ascii) {
    for (char c : ascii)
        out.U16(static_cast<uint8_t>(c));
}

} // namespace

bool ExtractDataItem(int32_t index, bool dumpMode) {
    const binentry *item = ItemAt(index);
    if (!item) return false;
    if (dumpMode) {
        Log("Dumping data for " + item->name);
        return DumpRawResource(index);
    }
    switch (ExtractionOf(item->typeId)) {
    case Extraction::DdsFile: {
        OutputFolder folder(SessionRun());
        return ExtractTextureDds(CurrentDatafile, size_t(index), FileSource(CurrentDatafile.path), folder, HostLines());
    }
    case Extraction::MeshExport: {
        OutputFolder folder(SessionRun());
        return ExportMesh(CurrentDatafile, size_t(index), FileSource(CurrentDatafile.path), folder, HostLines());
    }
    case Extraction::UnicodeText: return ExtractStringPackage(index);
    case Extraction::TextureSetDump: return DumpTextureSet(index);
    case Extraction::LogLine: return ReportReferences(index);
    case Extraction::Nothing: return SkipEnvironmentalMesh(index);
    case Extraction::RawDump: break;
    }
    Log(item->name + " is an unknown filetype. Dumping.");
    return DumpRawResource(index);
}

bool DumpRawResource(int32_t index) {
    const binentry *item = ItemAt(index);
    if (!item) return false;
    DatafileStreamScope stream(CurrentDatafile.path);
    int64_t limit = ItemLimit(static_cast<size_t>(index), DatafileStream->Size());
    DatafileStream->Seek(static_cast<uint64_t>(item->offset));
    // The limit is the listed one: a file that shrank since it was listed no longer holds it.
    const int64_t listed = static_cast<size_t>(index) + 1 < CurrentDatafile.items.size()
                               ? CurrentDatafile.items[static_cast<size_t>(index) + 1].offset
                               : std::max(limit, item->end);
    if (limit < listed || limit < item->offset) {
        Log("! The datafile is shorter than when it was listed; " + item->name + " is not written.");
        return false;
    }
    FileWriter out(OutputName(*item, static_cast<size_t>(index)) + "." + Hex8(item->typeId));
    const auto length = static_cast<uint64_t>(limit - item->offset);
    if (CopyBytes(*DatafileStream, out, length) < length) {
        Log("! The datafile could not be read to the end of " + item->name + ".");
        return false;
    }
    out.Close();
    return true;
}

bool DumpTextureSet(int32_t index) {
    const binentry *item = ItemAt(index);
    if (!item) return false;
    Log("Dumping currently known info about this format...");
    DatafileStreamScope stream(CurrentDatafile.path);
    std::vector<uint8_t> payload;
    if (!ReadPayload(*item, 12, payload)) return false;
    SpanReader in(payload);
    uint32_t diffuse = in.U32(), normal = in.U32(), specular = in.U32();
    if (in.Overran()) Log("- The texture set " + item->name + " is too short to hold three identifiers.");
    // Every set of a run shares the one dump file: each rewrites it whole with the lines of all
    // the sets the run wrote so far, in the order they came.
    static uint64_t dumpRun = 0;
    static std::string dumpPath, dumpText;
    const std::string path = ReplaceExtension(CurrentDatafile.path, "dump.txt");
    if (dumpRun != RunNumber() || dumpPath != path) {
        dumpRun = RunNumber();
        dumpPath = path;
        dumpText.clear();
    }
    std::string text = dumpText + "Texture set\r\n";
    text += "Diffuse identifier = " + Hex8(diffuse) + "\r\n";
    text += "Normal identifier = " + Hex8(normal) + "\r\n";
    text += "Specular identifier = " + Hex8(specular) + "\r\n";
    FileWriter out(path, Durability::Cached, "texture set dump");
    out.Write(text.data(), text.size());
    out.Close();
    dumpText = std::move(text);
    return true;
}

template <class Outputs>
bool WriteStringPackageText(const binentry &item, size_t index, const std::vector<uint8_t> &payload, Outputs &outputs) {
    namespace strings = datafile_format::strings;
    SpanReader in(payload);
    in.Seek(strings::kCount);
    BusyScope busy(kStringBarColour);
    uint32_t count = in.U16();
    if (in.Overran()) {
        Log("- The string package " + item.name + " ends before its entry count.");
        count = 0;
    }

    auto &&out = outputs.Open(OutputName(item, index) + ".txt");
    out.U16(0xFEFF);
    uint32_t done = 0;
    for (; done < count; ++done) {
        if (in.Remaining() < kStringEntryHead) break;
        in.Skip(strings::kEntryId);
        int32_t id = static_cast<int32_t>(in.U32());
        uint32_t length = in.U32();
        if (length > in.Remaining() / 2) break;
        PutUnits(out, Decimal(id) + "|");
        out.Write(payload.data() + in.Position(), size_t{length} * 2);
        in.Skip(uint64_t{length} * 2);
        PutUnits(out, "|\r\n");
    }
    out.Close();
    if (done < count)
        Log("- The string package " + item.name + " runs past the end of its record: " + Decimal(done) + " of " +
            Decimal(count) + " strings extracted.");
    busy.Stop();
    Log("Done.");
    return true;
}

template bool WriteStringPackageText(const binentry &, size_t, const std::vector<uint8_t> &, FileOutputs &);
template bool WriteStringPackageText(const binentry &, size_t, const std::vector<uint8_t> &, MemoryOutputs &);

bool ExtractStringPackage(int32_t index) {
    const binentry *item = ItemAt(index);
    if (!item) return false;
    DatafileStreamScope stream(CurrentDatafile.path);
    std::vector<uint8_t> payload;
    if (!ReadPayload(*item, UINT64_MAX, payload)) return false;
    FileOutputs files;
    return WriteStringPackageText(*item, static_cast<size_t>(index), payload, files);
}

bool ReportReferences(int32_t index) {
    const binentry *item = ItemAt(index);
    if (!item) return false;
    DatafileStreamScope stream(CurrentDatafile.path);
    std::vector<uint8_t> payload;
    if (!ReadPayload(*item, 8, payload)) return false;
    SpanReader in(payload);
    in.Skip(4);
    uint32_t references = in.U32();
    if (in.Overran()) {
        Log("- The texture set info " + item->name + " is too short to hold its references.");
        return false;
    }
    Log(" References " + Hex8(references));
    // The log line is all this type gives; the item is done, so that the host does not count it failed.
    return true;
}

bool SkipEnvironmentalMesh(int32_t index) {
    const binentry *item = ItemAt(index);
    if (!item) return false;
    DatafileStreamScope stream(CurrentDatafile.path);
    return true; // nothing to write by design, which is no failure
}

} // namespace irvane
