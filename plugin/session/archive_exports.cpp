// The archive family of exports: each binds the current archive, the working folder and the
// host's log to its engine operation, with the busy bar around the work.
#include <memory>
#include <optional>
#include <string>

#include "archive/forge_ops.h"
#include "busy/busy_indicator.h"
#include "engine/byte_source.h"
#include "io/output_run.h"
#include "platform/file.h"
#include "session/archive_session.h"
#include "session/guard.h"
#include "vorlen_plugin.h"

namespace irvane {

ForgeIndex CurrentArchive;

namespace {

// The archive the extractions of one run read: reopening it for each entry cost three calls of
// the system where one look at its path tells that it is still the same file.
struct RunArchive {
    std::unique_ptr<FileSource> source;
    uint64_t run = 0;
};

RunArchive &KeptArchive() {
    static RunArchive kept;
    return kept;
}

// The file at `path`, the kept one while it is the same file, unchanged, in the same run.
const FileSource &ArchiveOfRun(const std::string &path) {
    RunArchive &kept = KeptArchive();
    vorlen::platform::FileInfo now;
    if (kept.source && kept.run == SessionRun().Number() && kept.source->Path() == path &&
        vorlen::platform::PathInfo(path, now, true) &&
        FileIdentity{now.device, now.file, now.size, now.modified} == kept.source->Identity())
        return *kept.source;
    kept.source.reset();
    kept.source = std::make_unique<FileSource>(path);
    kept.run = SessionRun().Number();
    return *kept.source;
}

} // namespace

void CloseRunArchive() { KeptArchive().source.reset(); }

// Not in an unnamed namespace: the exports below, outside the namespace, call these.
namespace session {

constexpr uint32_t kLoadColour = 0xDF001F;
constexpr uint32_t kExtractColour = 0xFFFFFF;
constexpr uint32_t kBuildColour = 0x7F7F7F;
constexpr uint32_t kWriteColour = 0xF7F7F7;
constexpr uint32_t kRemoveColour = 0x00FF00;

std::string Text(const char *s) { return s ? std::string(s) : std::string(); }

bool Load(const std::string &fileName, ItemCallback *itemCallback, bool expanded) {
    const FileSource archive(fileName);
    BusyScope busy(kLoadColour);
    ItemReport report;
    if (itemCallback && *itemCallback) report = [callback = *itemCallback](const char *line) { callback(line); };
    return LoadForgeIndex(archive, fileName, CurrentArchive, HostLines(), report, expanded);
}

bool Extract(int32_t index, bool dumpMode) {
    if (!CheckEntryIndex(CurrentArchive, index, HostLines())) return false;
    const FileSource &archive = ArchiveOfRun(CurrentArchive.archivepath);
    SessionRun().NoteSource(archive.Identity());
    BusyScope busy(kExtractColour);
    OutputFolder working(SessionRun());
    return ExtractEntry(CurrentArchive, archive, index, dumpMode, working, HostLines());
}

// The steps of ReplaceEntry with the files opened where the export always opened them: the new
// file once the entry is known, the archive once the new container is built.
bool Replace(const std::string &fileName, int32_t index) {
    Diagnostics &log = HostLines();
    if (!CheckEntryIndex(CurrentArchive, index, log)) return false;
    const auto i = static_cast<size_t>(index);
    log.Line("Replacing " + CurrentArchive.records[i].name);
    BusyScope building(kBuildColour);
    std::optional<NewContainer> container;
    {
        const FileSource newFile(fileName);
        FileReader file(newFile);
        container = BuildContainer(CurrentArchive, file, i, log);
    }
    if (!container) return false;
    building.Stop();

    log.Line("Rebuilding archive...");
    BusyScope writing(kWriteColour);
    const FileSource archive(CurrentArchive.archivepath);
    if (!CheckUnchanged(CurrentArchive, archive, log)) return false;
    FileReader in(archive);
    OutputFolder working(SessionRun());
    return WriteReplacedArchive(CurrentArchive, in, i, *container, working, log);
}

bool Remove(int32_t index) {
    Diagnostics &log = HostLines();
    if (!CheckEntryIndex(CurrentArchive, index, log)) return false;
    BusyScope busy(kRemoveColour);
    AnnounceRemove(CurrentArchive, static_cast<size_t>(index), log);
    const FileSource archive(CurrentArchive.archivepath);
    if (!CheckUnchanged(CurrentArchive, archive, log)) return false;
    FileReader in(archive);
    OutputFolder working(SessionRun());
    return RemoveEntryFrom(CurrentArchive, in, static_cast<size_t>(index), working, log);
}

} // namespace session
} // namespace irvane

extern "C" {

VORLEN_EXPORT VorlenFlag VorlenLoad(const char *fileName, ItemCallback *itemCallback, VorlenFlag expanded) {
    return irvane::Guarded(
        [&] {
            irvane::BeginRunAtLoad();
            return irvane::session::Load(irvane::session::Text(fileName), itemCallback, expanded != 0);
        },
        true);
}

VORLEN_EXPORT VorlenFlag VorlenFileInfo(int32_t index, VorlenFlag reserved) {
    (void)reserved; // the host always passes 0
    return irvane::Guarded([&] { return irvane::LogEntryInfo(irvane::CurrentArchive, index, irvane::HostLines()); });
}

VORLEN_EXPORT VorlenFlag VorlenExtract(int32_t index, VorlenFlag dumpMode) {
    return irvane::Guarded(
        [&] {
            irvane::BeginCallRun();
            return irvane::session::Extract(index, dumpMode != 0);
        },
        true);
}

VORLEN_EXPORT VorlenFlag VorlenReplace(const char *fileName, int32_t index) {
    return irvane::Guarded(
        [&] {
            irvane::BeginCallRun();
            irvane::SessionRun().NoteSource(irvane::CurrentArchive.archivepath);
            irvane::SessionRun().NoteSource(irvane::session::Text(fileName));
            return irvane::session::Replace(irvane::session::Text(fileName), index);
        },
        true);
}

VORLEN_EXPORT VorlenFlag VorlenRemove(int32_t index) {
    return irvane::Guarded(
        [&] {
            irvane::BeginCallRun();
            irvane::SessionRun().NoteSource(irvane::CurrentArchive.archivepath);
            return irvane::session::Remove(index);
        },
        true);
}

} // extern "C"
