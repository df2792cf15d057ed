// The archive family of exports: each translates the C boundary to its operation.
#include <string>

#include "archive/archive_state.h"
#include "archive/forge_ops.h"
#include "core/guard.h"
#include "io/output_run.h"
#include "vorlen_plugin.h"

namespace {

// A null pointer becomes an empty string, because building a std::string from null is undefined
// behaviour.
std::string Text(const char *s) { return s ? std::string(s) : std::string(); }

} // namespace

extern "C" {

VORLEN_EXPORT VorlenFlag VorlenLoad(const char *fileName, ItemCallback *itemCallback, VorlenFlag expanded) {
    return irvane::Guarded([&] {
        irvane::BeginRunAtLoad();
        // Any nonzero flag counts as true, so 1 and 2 ask for the same load.
        return irvane::LoadArchive(Text(fileName), itemCallback, expanded != 0);
    });
}

VORLEN_EXPORT VorlenFlag VorlenFileInfo(int32_t index, VorlenFlag reserved) {
    (void)reserved; // the host always passes 0
    return irvane::Guarded([&] { return irvane::ArchiveFileInfo(index); });
}

VORLEN_EXPORT VorlenFlag VorlenExtract(int32_t index, VorlenFlag dumpMode) {
    return irvane::Guarded([&] {
        // The host passes only an index, so the archive's path comes from CurrentArchive; it is
        // noted before the extraction starts.
        irvane::OperationFiles::NoteSource(irvane::CurrentArchive.archivepath);
        return irvane::ExtractEntry(index, dumpMode != 0);
    });
}

VORLEN_EXPORT VorlenFlag VorlenReplace(const char *fileName, int32_t index) {
    return irvane::Guarded([&] {
        // A replacement draws on two files, the archive and the caller's file, and both are noted
        // before ReplaceEntry runs.
        irvane::OperationFiles::NoteSource(irvane::CurrentArchive.archivepath);
        irvane::OperationFiles::NoteSource(Text(fileName));
        return irvane::ReplaceEntry(Text(fileName), index);
    });
}

VORLEN_EXPORT VorlenFlag VorlenRemove(int32_t index) {
    return irvane::Guarded([&] {
        // Removal takes no second file, so the archive is the only source noted.
        irvane::OperationFiles::NoteSource(irvane::CurrentArchive.archivepath);
        return irvane::RemoveEntry(index);
    });
}

} // extern "C"
