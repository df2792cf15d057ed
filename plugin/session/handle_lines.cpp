// The list's lines and an item's information through the handles: the same engine functions the
// classic load and VorlenFileInfo call, over the handle's own listing and log.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "archive/forge_ops.h"
#include "datafile/datafile_ops.h"
#include "session/handle_archive.h"
#include "session/handle_base.h"
#include "session/handle_datafile.h"
#include "vorlen_plugin.h"

namespace {

using irvane::BadCall;
using irvane::HandleBase;
using irvane::HandleCall;

// VorlenOk when `index` is an item of an open handle's list of `count` items.
VorlenStatus CheckListed(HandleBase &h, bool open, size_t count, int32_t index, const char *what) {
    // `what` names the kind of handle in the messages, so both kinds share this check.
    if (!open) return BadCall(h, std::string("The ") + what + " is not open.");
    // Cut to what an int32_t index can reach, so the count in the message matches the indexes
    // accepted: with 5 items, 4 passes and 5 is refused as "which has 5".
    const size_t shown = std::min<size_t>(count, std::numeric_limits<int32_t>::max());
    if (index < 0 || static_cast<size_t>(index) >= shown)
        return BadCall(h, "No item " + std::to_string(index) + " in the " + what + ", which has " +
                              std::to_string(shown) + ".");
    return VorlenOk;
}

// A null source marks an archive that is not open; it is tested before the index, so the message
// gives that reason first.
VorlenStatus CheckArchiveItem(VorlenArchive &a, int32_t index) {
    return CheckListed(a, a.source != nullptr, a.index.records.size(), index, "archive");
}

VorlenStatus CheckDatafileItem(VorlenDatafile &d, int32_t index) {
    return CheckListed(d, d.source != nullptr, d.df.items.size(), index, "datafile");
}

} // namespace

extern "C" {

// The text is built in the handle's single itemLine buffer, so a second request overwrites the
// first line. A host that needs several lines at once must copy them.
VORLEN_EXPORT VorlenStatus VorlenArchiveItemLine(VorlenArchive *archive, int32_t index, VorlenFlag expanded,
                                                 const char **line) {
    // Done before HandleCall, so the pointer is null on each refusal, including a null handle or a
    // nested call.
    if (line) *line = nullptr;
    return HandleCall(archive, [&](HandleBase &h) -> VorlenStatus {
        VorlenArchive &a = static_cast<VorlenArchive &>(h);
        if (!line) return BadCall(a, "No place for the line given.");
        if (const VorlenStatus s = CheckArchiveItem(a, index); s != VorlenOk) return s;
        *line = irvane::EntryLine(a.index.records[static_cast<size_t>(index)], expanded != 0, a.itemLine);
        return VorlenOk;
    });
}

// Nothing is returned but the status: the information goes as lines to the handle's log. When it
// can't be given, HandleCall makes the last "! " line the error text.
VORLEN_EXPORT VorlenStatus VorlenArchiveItemInfo(VorlenArchive *archive, int32_t index) {
    return HandleCall(archive, [&](HandleBase &h) -> VorlenStatus {
        VorlenArchive &a = static_cast<VorlenArchive &>(h);
        if (const VorlenStatus s = CheckArchiveItem(a, index); s != VorlenOk) return s;
        return irvane::LogEntryInfo(a.index, index, a.lines) ? VorlenOk : VorlenNotDone;
    });
}

// Works the same for a datafile read from disk and one decoded into memory, because it needs just
// the listing and a source that is set. The line shares the lifetime rule of the archive's: one
// buffer per handle.
VORLEN_EXPORT VorlenStatus VorlenDatafileItemLine(VorlenDatafile *datafile, int32_t index, VorlenFlag expanded,
                                                  const char **line) {
    if (line) *line = nullptr;
    return HandleCall(datafile, [&](HandleBase &h) -> VorlenStatus {
        VorlenDatafile &d = static_cast<VorlenDatafile &>(h);
        if (!line) return BadCall(d, "No place for the line given.");
        if (const VorlenStatus s = CheckDatafileItem(d, index); s != VorlenOk) return s;
        *line = irvane::ItemLine(d.df.items[static_cast<size_t>(index)], expanded != 0, d.itemLine);
        return VorlenOk;
    });
}

// No VorlenDatafileItemInfo: the classic exports give no datafile information either.

} // extern "C"
