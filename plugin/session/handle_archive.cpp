// Archive handles of the contract's extension: each holds its own index, its open file, its log,
// its run and its last error, over the same engine functions as the classic exports.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "archive/forge_ops.h"
#include "busy/busy_indicator.h"
#include "engine/byte_source.h"
#include "io/output_run.h"
#include "session/handle_archive.h"
#include "session/handle_base.h"
#include "vorlen_plugin.h"

namespace {

using irvane::BadCall;
using irvane::HandleBase;
using irvane::HandleCall;

int32_t CountOf(const VorlenArchive &a) {
    // Items are addressed by int32_t, so a larger count is capped at the highest value that type
    // holds.
    return static_cast<int32_t>(std::min<size_t>(a.index.records.size(), std::numeric_limits<int32_t>::max()));
}

// Must pass before a record is indexed or the source dereferenced. The source is set only once the
// index has loaded, so a handle whose open failed is refused here. With 3 records, indexes 0 to 2
// pass, and -1 and 3 are bad calls.
VorlenStatus CheckItem(VorlenArchive &a, int32_t index) {
    if (!a.source) return BadCall(a, "The archive is not open.");
    if (index < 0 || index >= CountOf(a))
        return BadCall(a, "No item " + std::to_string(index) + " in the archive, which has " +
                              std::to_string(CountOf(a)) + ".");
    return VorlenOk;
}

// The downcast holds because the exports here hand HandleCall nothing but a VorlenArchive.
VorlenArchive &Of(HandleBase &h) { return static_cast<VorlenArchive &>(h); }

} // namespace

extern "C" {

// Once allocated, the handle is given to the caller even when opening fails, so that
// VorlenArchiveError can be asked about it; the caller must therefore close it in that case too.
// Only a bad out pointer or a failed allocation leaves no handle.
VORLEN_EXPORT VorlenStatus VorlenArchiveOpen(const char *path, VorlenHandleLog log, void *user,
                                             VorlenArchive **archive) {
    if (!archive) return VorlenBadCall;
    *archive = nullptr;
    VorlenArchive *a = nullptr;
    // Allocation happens outside HandleCall, which needs a handle, so exceptions are stopped here
    // before they reach the C caller.
    try {
        a = new VorlenArchive(log, user);
    } catch (...) {
        return VorlenFailed;
    }
    *archive = a;
    return HandleCall(a, [&](HandleBase &) -> VorlenStatus {
        if (!path || !*path) return BadCall(*a, "No archive path given.");
        // Held locally until the index is loaded, so that a failed load closes the file and leaves
        // the handle without a source.
        auto source = std::make_unique<irvane::FileSource>(path);
        if (!irvane::LoadForgeIndex(*source, path, a->index, a->lines, {}, false)) {
            // A load that stops halfway may have filled in records; dropping them makes the count
            // 0.
            a->index = irvane::ForgeIndex();
            return VorlenNotDone;
        }
        // The identity has to be read before the move, which leaves the local pointer null.
        a->run.NoteSource(source->Identity());
        a->source = std::move(source);
        return VorlenOk;
    });
}

// An open archive is not required: after a load that returned false this succeeds with 0.
VORLEN_EXPORT VorlenStatus VorlenArchiveCount(VorlenArchive *archive, int32_t *count) {
    return HandleCall(archive, [&](HandleBase &h) -> VorlenStatus {
        if (!count) return BadCall(h, "No place for the count given.");
        *count = CountOf(Of(h));
        return VorlenOk;
    });
}

VORLEN_EXPORT VorlenStatus VorlenArchiveItem(VorlenArchive *archive, int32_t index, VorlenItem *item) {
    return HandleCall(archive, [&](HandleBase &h) -> VorlenStatus {
        VorlenArchive &a = Of(h);
        if (!item) return BadCall(a, "No place for the item given.");
        if (const VorlenStatus s = CheckItem(a, index); s != VorlenOk) return s;
        // The name handed out points into this record and is not copied, so it must not be used
        // once the handle is closed.
        const irvane::scimitarindex2 &r = a.index.records[static_cast<size_t>(index)];
        *item = VorlenItem{r.name.c_str(), r.packedsize, static_cast<int64_t>(r.unixtime), 0, 0};
        return VorlenOk;
    });
}

VORLEN_EXPORT VorlenStatus VorlenArchiveBeginRun(VorlenArchive *archive, ReplaceQuery replaceQuery, void *user) {
    return HandleCall(archive, [&](HandleBase &h) -> VorlenStatus {
        h.BeginRun(replaceQuery, user);
        return VorlenOk;
    });
}

VORLEN_EXPORT VorlenStatus VorlenArchiveExtract(VorlenArchive *archive, int32_t index, const char *folder,
                                                uint32_t flags) {
    return HandleCall(archive, [&](HandleBase &h) -> VorlenStatus {
        VorlenArchive &a = Of(h);
        // Any bit other than the dump flag refuses the whole call, so an unsupported request is
        // not silently ignored.
        if (flags & ~static_cast<uint32_t>(VorlenExtractDump))
            return BadCall(a, "Flags the archive's extraction does not offer: " + std::to_string(flags) + ".");
        if (const VorlenStatus s = CheckItem(a, index); s != VorlenOk) return s;
        irvane::OutputFolder out(a.run, folder ? folder : "");
        const irvane::scimitarindex2 &r = a.index.records[static_cast<size_t>(index)];
        // Started only after the checks, with the same folder the outputs go to, so that their
        // paths can be made relative to it. The type is given as 0 and the size is the packed one.
        a.StartReport(folder ? folder : "", {index, r.name, 0, r.packedsize}, false);
        const bool dump = (flags & VorlenExtractDump) != 0;
        // The bar the classic extraction draws: a window's extraction runs here now. Without a
        // busy window (a program without one) nothing is started.
        irvane::BusyScope busy(0xFFFFFF);
        return irvane::ExtractEntry(a.index, *a.source, index, dump, out, a.lines, a.threads) ? VorlenOk
                                                                                              : VorlenNotDone;
    });
}

// Does not go through HandleCall, so asking for the text is not itself a call that could change
// it. The pointer belongs to the handle and must be copied before the handle is closed or its text
// changes.
VORLEN_EXPORT const char *VorlenArchiveError(VorlenArchive *archive) {
    return archive ? archive->lastError.c_str() : "No archive handle given.";
}

// The callback and its user pointer stay on the handle until this is called again, so both must
// remain valid that long.
VORLEN_EXPORT VorlenStatus VorlenArchiveOutcomes(VorlenArchive *archive, VorlenOutcomeFn outcome, void *user) {
    return HandleCall(archive, [&](HandleBase &h) -> VorlenStatus {
        h.outcome = outcome;
        h.outcomeUser = user;
        return VorlenOk;
    });
}

VORLEN_EXPORT void VorlenArchiveClose(VorlenArchive *archive) {
    // Closed from inside one of its own calls, it would be freed under that call.
    if (archive && archive->inCall) {
        // Nothing is freed on this path, so the host still owns the handle and has to close it
        // again after the running call returns.
        irvane::RefuseNested(*archive);
        return;
    }
    // A null handle gets here as well, and deleting null does nothing.
    delete archive;
}

} // extern "C"
