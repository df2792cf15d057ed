// The datafile family of exports: each binds the current datafile, the working folder and the
// host's log to its engine operation, with the busy bar where the export always showed it.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "busy/busy_indicator.h"
#include "datafile/datafile_ops.h"
#include "datafile/resource_types.h"
#include "engine/byte_source.h"
#include "io/output_run.h"
#include "session/datafile_session.h"
#include "session/guard.h"
#include "vorlen_plugin.h"

namespace irvane {

binfile CurrentDatafile;

// What VorlenSetWriteFlags asked the classic extraction to write as well.
std::atomic<uint32_t> DatafileWriteFlags{0};

// Not in an unnamed namespace: the exports below, outside the namespace, call these.
namespace session {

constexpr uint32_t kDataLoadColour = 0x0000FF;
constexpr uint32_t kStringPackageColour = 0x0000FF;

// The loaded datafile, opened when an operation first reads it: an export that fails before it
// reads (its first line logged, say) fails as it always did, before the file is opened.
class DatafileOnDemand : public ByteSource {
public:
    explicit DatafileOnDemand(std::string path) : path_(std::move(path)) {}
    uint64_t Size() const override { return Open().Size(); }
    size_t ReadAt(uint64_t pos, void *dst, size_t n) const override { return Open().ReadAt(pos, dst, n); }
    FileIdentity Identity() const override { return Open().Identity(); }
    const FileSource &Open() const {
        if (!file_) file_.emplace(path_);
        return *file_;
    }

private:
    std::string path_;
    mutable std::optional<FileSource> file_;
};

bool DataLoad(const std::string &fileName, ItemCallback *itemCallback, bool expanded) {
    Diagnostics &log = HostLines();
    const FileSource datafile(fileName);
    CurrentDatafile.path = fileName;
    log.Line("Opening " + fileName);
    BusyScope busy(kDataLoadColour);
    ItemReport report;
    if (itemCallback && *itemCallback) report = [callback = *itemCallback](const char *line) { callback(line); };
    FileReader in(datafile);
    return ListDatafile(in, CurrentDatafile, log, report, expanded);
}

bool DataExtract(int32_t index, bool dumpMode) {
    Diagnostics &log = HostLines();
    if (!CheckItemIndex(CurrentDatafile, index, log)) return false;
    const DatafileOnDemand datafile(CurrentDatafile.path);
    OutputFolder working(SessionRun());
    std::optional<BusyScope> busy;
    if (!dumpMode && ExtractionOf(CurrentDatafile.items[static_cast<size_t>(index)].typeId) == Extraction::UnicodeText)
        busy.emplace(kStringPackageColour);
    const uint32_t flags = DatafileWriteFlags.load();
    const AlsoWrite also{(flags & VorlenWritePng) != 0, (flags & VorlenWriteGltf) != 0};
    const bool done = ExtractDataItem(CurrentDatafile, index, datafile, dumpMode, working, log, also);
    // An item that reads nothing (an environmental mesh) still needs the datafile to be there.
    datafile.Open();
    return done;
}

bool DataReplace(const std::string &fileName, int32_t index) {
    Diagnostics &log = HostLines();
    if (!CheckItemIndex(CurrentDatafile, index, log)) return false;
    const DatafileOnDemand datafile(CurrentDatafile.path);
    OutputFolder working(SessionRun());
    return ReplaceDataItem(CurrentDatafile, index, datafile, fileName, working, log);
}

} // namespace session
} // namespace irvane

extern "C" {

VORLEN_EXPORT VorlenFlag VorlenDataLoad(const char *fileName, ItemCallback *itemCallback, VorlenFlag expanded) {
    return irvane::Guarded(
        [&] {
            irvane::BeginRunAtLoad();
            return irvane::session::DataLoad(fileName ? fileName : "", itemCallback, expanded != 0);
        },
        true);
}

VORLEN_EXPORT VorlenFlag VorlenDataExtract(int32_t index, VorlenFlag dumpMode) {
    return irvane::Guarded(
        [&] {
            irvane::BeginCallRun();
            irvane::SessionRun().NoteSource(irvane::CurrentDatafile.path);
            return irvane::session::DataExtract(index, dumpMode != 0);
        },
        true);
}

VORLEN_EXPORT void VorlenSetWriteFlags(uint32_t flags) {
    irvane::GuardedVoid([&] { irvane::DatafileWriteFlags.store(flags & (VorlenWritePng | VorlenWriteGltf)); });
}

VORLEN_EXPORT VorlenFlag VorlenDataReplace(const char *fileName, int32_t index) {
    return irvane::Guarded(
        [&] {
            irvane::BeginCallRun();
            irvane::SessionRun().NoteSource(irvane::CurrentDatafile.path);
            irvane::SessionRun().NoteSource(fileName ? fileName : "");
            return irvane::session::DataReplace(fileName ? fileName : "", index);
        },
        true);
}

} // extern "C"
