// Rebuilding the file of an archive or datafile handle with many items replaced at once, and the
// threads an archive handle's extraction decodes and its rebuild compresses on.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/compress_blocks.h"
#include "archive/forge_ops.h"
#include "busy/busy_indicator.h"
#include "datafile/datafile_rebuild.h"
#include "io/output_run.h"
#include "io/paths.h"
#include "session/handle_archive.h"
#include "session/handle_base.h"
#include "session/handle_datafile.h"
#include "vorlen_plugin.h"

namespace {

using irvane::BadCall;
using irvane::HandleBase;
using irvane::HandleCall;

// The bars the classic Replace and Remove draw, for the rebuilds that write what they write.
constexpr uint32_t kReplaceColour = 0x7F7F7F;
constexpr uint32_t kRemoveColour = 0x00FF00;

// The call's list as the handle checks it: a list for a count, each index inside the handle's
// list and given once, a file for each, an output. VorlenOk or the bad call's status.
VorlenStatus CheckReplacements(HandleBase &h, const VorlenReplacement *replacements, int32_t count, size_t items,
                               const char *output) {
    if (count < 0 || (count > 0 && !replacements)) return BadCall(h, "No list of replacements given.");
    if (!output || !*output) return BadCall(h, "No output path given.");
    std::vector<int32_t> seen;
    for (int32_t k = 0; k < count; ++k) {
        const VorlenReplacement &r = replacements[k];
        if (r.index < 0 || static_cast<size_t>(r.index) >= items)
            return BadCall(h, "No item " + std::to_string(r.index) + " in the list, which has " +
                                  std::to_string(items) + ".");
        if (!r.path || !*r.path) return BadCall(h, "No file given for item " + std::to_string(r.index) + ".");
        seen.push_back(r.index);
    }
    std::sort(seen.begin(), seen.end());
    const auto twice = std::adjacent_find(seen.begin(), seen.end());
    if (twice != seen.end()) return BadCall(h, "Item " + std::to_string(*twice) + " is replaced twice.");
    return VorlenOk;
}

// The replacement files are sources of the handle's run for the one call: no output may take
// the place of one, and a later call may write them.
class CallSources {
public:
    CallSources(HandleBase &h, const irvane::ByteSource &file) : h_(h), file_(file) {}
    ~CallSources() {
        h_.run.ClearSources();
        // A datafile decoded into memory is no file an output could take the place of.
        if (file_.Identity() != irvane::FileIdentity{}) h_.run.NoteSource(file_.Identity());
    }
    CallSources(const CallSources &) = delete;
    CallSources &operator=(const CallSources &) = delete;

private:
    HandleBase &h_;
    const irvane::ByteSource &file_;
};

// The datafile rebuilt with the listed items replaced, to `output`.
VorlenStatus RebuildDatafileOf(VorlenDatafile &d, const VorlenReplacement *replacements, int32_t count,
                               const char *output) {
    if (const VorlenStatus s = CheckReplacements(d, replacements, count, d.df.items.size(), output); s != VorlenOk)
        return s;
    CallSources sources(d, *d.source);
    d.StartReport({}, {}, true);
    std::vector<irvane::ItemReplacement> list;
    for (int32_t k = 0; k < count; ++k) {
        d.run.NoteSource(std::string(replacements[k].path));
        list.push_back({replacements[k].index, replacements[k].path});
    }
    irvane::OutputFolder out(d.run);
    return irvane::RebuildDatafile(d.df, *d.source, std::move(list), output, out, d.lines) ? VorlenOk : VorlenNotDone;
}

// The archive rebuilt with the listed entries replaced, to `output`; `stored` keeps the new data
// uncompressed whatever the archive holds, as Replace stores it.
VorlenStatus RebuildArchiveOf(VorlenArchive &a, const VorlenReplacement *replacements, int32_t count,
                              const std::string &output, bool stored) {
    if (const VorlenStatus s = CheckReplacements(a, replacements, count, a.index.records.size(), output.c_str());
        s != VorlenOk)
        return s;
    CallSources sources(a, *a.source);
    a.StartReport({}, {}, true);
    std::vector<std::unique_ptr<irvane::FileSource>> files;
    std::vector<irvane::EntryReplacement> list;
    for (int32_t k = 0; k < count; ++k) {
        files.push_back(std::make_unique<irvane::FileSource>(replacements[k].path));
        a.run.NoteSource(files.back()->Identity());
        list.push_back({replacements[k].index, files.back().get()});
    }
    irvane::OutputFolder out(a.run);
    // The new data is compressed, so that a pack of many edits writes no more than the archive
    // holds, but only in an archive whose own data is compressed so: the game then reads such
    // blocks. Elsewhere it is stored, as Replace stores it.
    const bool compress = !stored && irvane::HoldsLzo1xData(a.index, *a.source);
    return irvane::RebuildArchive(a.index, *a.source, std::move(list), output, out, a.lines,
                                  irvane::RebuildPacking{compress, a.threads})
               ? VorlenOk
               : VorlenNotDone;
}

// The archive without the one listed entry, to `output`, as Remove writes it.
VorlenStatus RemoveFromArchive(VorlenArchive &a, const VorlenReplacement *replacements, int32_t count,
                               const std::string &output) {
    if (count != 1 || !replacements) return BadCall(a, "A removal lists one item, not " + std::to_string(count) + ".");
    const int32_t index = replacements[0].index;
    if (index < 0 || static_cast<size_t>(index) >= a.index.records.size())
        return BadCall(a, "No item " + std::to_string(index) + " in the list, which has " +
                              std::to_string(a.index.records.size()) + ".");
    CallSources sources(a, *a.source);
    a.StartReport({}, {}, true);
    irvane::BusyScope busy(kRemoveColour);
    irvane::OutputFolder out(a.run);
    return irvane::RemoveEntry(a.index, *a.source, index, output, out, a.lines) ? VorlenOk : VorlenNotDone;
}

} // namespace

extern "C" {

VORLEN_EXPORT VorlenStatus VorlenArchiveRebuild(VorlenArchive *archive, const VorlenReplacement *replacements,
                                                int32_t count, const char *output) {
    return HandleCall(archive, [&](HandleBase &) -> VorlenStatus {
        VorlenArchive &a = *archive;
        if (!a.source) return BadCall(a, "The archive is not open.");
        return RebuildArchiveOf(a, replacements, count, output ? output : "", false);
    });
}

VORLEN_EXPORT VorlenStatus VorlenArchiveRebuildWith(VorlenArchive *archive, const VorlenReplacement *replacements,
                                                    int32_t count, const char *output, uint32_t flags) {
    return HandleCall(archive, [&](HandleBase &) -> VorlenStatus {
        VorlenArchive &a = *archive;
        if (!a.source) return BadCall(a, "The archive is not open.");
        if (flags & ~static_cast<uint32_t>(VorlenRebuildStored | VorlenRebuildRemove))
            return BadCall(a, "Flags the archive's rebuild does not offer: " + std::to_string(flags) + ".");
        // Where the classic Replace and Remove write: beside the archive, under its name.
        const std::string to =
            output && *output ? std::string(output) : irvane::ReplaceExtension(a.index.archivepath, "NEW.forge");
        if (flags & VorlenRebuildRemove) return RemoveFromArchive(a, replacements, count, to);
        irvane::BusyScope busy(kReplaceColour);
        return RebuildArchiveOf(a, replacements, count, to, (flags & VorlenRebuildStored) != 0);
    });
}

VORLEN_EXPORT VorlenStatus VorlenArchiveSetThreads(VorlenArchive *archive, int32_t threads) {
    return HandleCall(archive, [&](HandleBase &h) -> VorlenStatus {
        if (threads < 1) return BadCall(h, "At least one thread is needed, not " + std::to_string(threads) + ".");
        archive->threads = static_cast<unsigned>(threads);
        return VorlenOk;
    });
}

VORLEN_EXPORT VorlenStatus VorlenDatafileRebuild(VorlenDatafile *datafile, const VorlenReplacement *replacements,
                                                 int32_t count, const char *output) {
    return HandleCall(datafile, [&](HandleBase &) -> VorlenStatus {
        VorlenDatafile &d = *datafile;
        if (!d.source) return BadCall(d, "The datafile is not open.");
        return RebuildDatafileOf(d, replacements, count, output);
    });
}

VORLEN_EXPORT VorlenStatus VorlenDatafileRebuildWith(VorlenDatafile *datafile, const VorlenReplacement *replacements,
                                                     int32_t count, const char *output, uint32_t flags) {
    return HandleCall(datafile, [&](HandleBase &) -> VorlenStatus {
        VorlenDatafile &d = *datafile;
        if (!d.source) return BadCall(d, "The datafile is not open.");
        // A datafile's records are written as they are built: stored is all there is.
        if (flags & ~static_cast<uint32_t>(VorlenRebuildStored))
            return BadCall(d, "Flags the datafile's rebuild does not offer: " + std::to_string(flags) + ".");
        if (output && *output) return RebuildDatafileOf(d, replacements, count, output);
        // Bytes decoded into memory lie beside no file of their own.
        if (d.source->Identity() == irvane::FileIdentity{})
            return BadCall(d, "The datafile is held in memory: no file to write beside; give an output path.");
        return RebuildDatafileOf(d, replacements, count, irvane::ReplaceExtension(d.df.path, "NEW").c_str());
    });
}

} // extern "C"
