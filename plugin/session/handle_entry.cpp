// A datafile handle over an archive entry decoded into memory: what the window's preview of an
// archive's datafile lists and previews from, with nothing written to disk.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "archive/forge_ops.h"
#include "busy/busy_indicator.h"
#include "datafile/datafile_ops.h"
#include "engine/byte_source.h"
#include "io/file_stream.h"
#include "session/handle_archive.h"
#include "session/handle_base.h"
#include "session/handle_datafile.h"
#include "vorlen_plugin.h"

namespace {

// The most of an entry a preview holds decoded in memory; a larger one is refused before any
// block of it is decoded, since its size is known from its block sizes.
constexpr uint64_t kEntryPreviewBudget = uint64_t{256} << 20;
// The most of an entry an extraction keeps in memory for the datafile handle it hands back.
constexpr uint64_t kExtractKeepBudget = uint64_t{64} << 20;

// In whole MiB, cut down, unless that would not tell it from the budget.
std::string Amount(uint64_t bytes) {
    if (bytes % (uint64_t{1} << 20) == 0 || (bytes >> 20) > (kEntryPreviewBudget >> 20))
        return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

} // namespace

extern "C" {

VORLEN_EXPORT VorlenStatus VorlenArchiveOpenEntry(VorlenArchive *archive, int32_t index, VorlenHandleLog log,
                                                  void *user, VorlenDatafile **datafile) {
    if (datafile) *datafile = nullptr;
    // The whole of it is a call on the archive, whose index and file the entry is read from: a
    // close of the archive from inside the new handle's log is refused as one from its own.
    VorlenStatus made = VorlenOk;
    const VorlenStatus read = irvane::HandleCall(archive, [&](irvane::HandleBase &) -> VorlenStatus {
        if (!datafile) return irvane::BadCall(*archive, "No place for the datafile handle given.");
        if (!archive->source) return irvane::BadCall(*archive, "The archive is not open.");
        if (index < 0 || static_cast<size_t>(index) >= archive->index.records.size())
            return irvane::BadCall(*archive, "No item " + std::to_string(index) + " in the archive, which has " +
                                                 std::to_string(archive->index.records.size()) + ".");
        VorlenDatafile *d = new VorlenDatafile(log, user);
        *datafile = d;
        made = irvane::HandleCall(d, [&](irvane::HandleBase &) -> VorlenStatus {
            // The entry's lines go to the new handle's log, where the host looks for why it failed.
            irvane::MemoryOutputs decoded;
            const std::string name = archive->index.records[static_cast<size_t>(index)].name;
            if (const auto size = irvane::DecodedEntrySize(archive->index, *archive->source, index)) {
                if (*size > kEntryPreviewBudget) {
                    d->lines.Line("! " + name + " decodes to " + Amount(*size) + ", more than the " +
                                  Amount(kEntryPreviewBudget) +
                                  " a preview holds in memory. Extract it and open the datafile to preview its items.");
                    return VorlenNotDone;
                }
                // Exactly once, so that the buffer never holds twice the entry while it grows.
                decoded.writer.Bytes().reserve(static_cast<size_t>(*size));
            }
            if (!irvane::ExtractEntry(archive->index, *archive->source, index, false, decoded, d->lines) ||
                !decoded.writer.Closed())
                return VorlenNotDone;
            d->memory = std::move(decoded.writer.Bytes());
            auto source = std::make_unique<irvane::MemorySource>(d->memory);
            if (!irvane::LoadDatafile(*source, name, d->df, d->lines, {}, false)) {
                d->df.items.clear();
                return VorlenNotDone;
            }
            d->source = std::move(source);
            return VorlenOk;
        });
        return VorlenOk;
    });
    return read != VorlenOk ? read : made;
}

VORLEN_EXPORT VorlenStatus VorlenArchiveExtractOpen(VorlenArchive *archive, int32_t index, const char *folder,
                                                    uint32_t flags, VorlenHandleLog log, void *user,
                                                    VorlenDatafile **datafile) {
    if (datafile) *datafile = nullptr;
    return irvane::HandleCall(archive, [&](irvane::HandleBase &) -> VorlenStatus {
        VorlenArchive &a = *archive;
        if (!datafile) return irvane::BadCall(a, "No place for the datafile handle given.");
        if (flags & ~static_cast<uint32_t>(VorlenExtractDump))
            return irvane::BadCall(a, "Flags the archive's extraction does not offer: " + std::to_string(flags) + ".");
        if (!a.source) return irvane::BadCall(a, "The archive is not open.");
        if (index < 0 || static_cast<size_t>(index) >= a.index.records.size())
            return irvane::BadCall(a, "No item " + std::to_string(index) + " in the archive, which has " +
                                          std::to_string(a.index.records.size()) + ".");
        const std::string where = folder ? folder : "";
        const irvane::scimitarindex2 &r = a.index.records[static_cast<size_t>(index)];
        a.StartReport(where, {index, r.name, 0, r.packedsize}, false);
        irvane::BusyScope busy(0xFFFFFF);
        if (flags & VorlenExtractDump) {
            // Stored bytes raw: no datafile to hand back.
            irvane::OutputFolder out(a.run, where);
            return irvane::ExtractEntry(a.index, *a.source, index, true, out, a.lines, a.threads) ? VorlenOk
                                                                                                  : VorlenNotDone;
        }
        irvane::KeepingOutputs out(a.run, where, kExtractKeepBudget, irvane::TakeEntryBuffer());
        const bool extracted = irvane::ExtractEntry(a.index, *a.source, index, false, out, a.lines, a.threads);
        if (!extracted || !out.Kept()) {
            irvane::GiveEntryBuffer(out.TakeBuffer());
            return extracted ? VorlenOk : VorlenNotDone;
        }
        // The file is written whatever becomes of the handle: no failure of it changes the status.
        VorlenDatafile *d = nullptr;
        try {
            d = new VorlenDatafile(log, user);
        } catch (...) {
            irvane::GiveEntryBuffer(out.TakeBuffer());
            return VorlenOk;
        }
        d->kept = out.TakeBuffer();
        const VorlenStatus made = irvane::HandleCall(d, [&](irvane::HandleBase &) -> VorlenStatus {
            auto source = std::make_unique<irvane::MemorySource>(d->kept);
            if (!irvane::LoadDatafile(*source, out.Path(), d->df, d->lines, {}, false)) return VorlenNotDone;
            d->source = std::move(source);
            return VorlenOk;
        });
        if (made == VorlenOk)
            *datafile = d;
        else
            delete d;
        return VorlenOk;
    });
}

} // extern "C"
