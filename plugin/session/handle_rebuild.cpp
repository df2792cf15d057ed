// Rebuilding the file of an archive or datafile handle with many items replaced at once, and the
// threads an archive handle's extraction may decode on.
#include <cstdint>
#include <string>

#include "session/handle_archive.h"
#include "session/handle_base.h"
#include "session/handle_datafile.h"
#include "vorlen_plugin.h"

extern "C" {

VORLEN_EXPORT VorlenStatus VorlenArchiveRebuild(VorlenArchive *archive, const VorlenReplacement *replacements,
                                                int32_t count, const char *output) {
    (void)replacements;
    (void)count;
    (void)output;
    return irvane::HandleCall(archive, [&](irvane::HandleBase &h) -> VorlenStatus {
        return irvane::BadCall(h, "The archive rebuild is not ready yet.");
    });
}

VORLEN_EXPORT VorlenStatus VorlenArchiveSetThreads(VorlenArchive *archive, int32_t threads) {
    return irvane::HandleCall(archive, [&](irvane::HandleBase &h) -> VorlenStatus {
        if (threads < 1) return irvane::BadCall(h, "At least one thread is needed.");
        archive->threads = static_cast<unsigned>(threads);
        return VorlenOk;
    });
}

VORLEN_EXPORT VorlenStatus VorlenDatafileRebuild(VorlenDatafile *datafile, const VorlenReplacement *replacements,
                                                 int32_t count, const char *output) {
    (void)replacements;
    (void)count;
    (void)output;
    return irvane::HandleCall(datafile, [&](irvane::HandleBase &h) -> VorlenStatus {
        return irvane::BadCall(h, "The datafile rebuild is not ready yet.");
    });
}

} // extern "C"
