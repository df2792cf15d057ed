/*
 * Makes a copy of a datafile in which chosen items are exchanged for records built from
 * replacement files. The first stage checks and sorts the requests and lets each type's replace
 * handler build its record in memory. The second works out which bytes the old records occupy,
 * then alternates stretches of the source with the new records. The output is opened only after
 * the records and spans have been accepted. Spans come from the offsets in the listing, so the
 * listing must describe the same bytes that are being read.
 */
#include "datafile/datafile_rebuild.h"

#include <algorithm>

#include "datafile/datafile_ops.h"
#include "datafile/resource_types.h"

namespace irvane {

template <class Outputs>
bool RebuildDatafile(const binfile &df, const ByteSource &bytes, std::vector<ItemReplacement> replacements,
                     const std::string &outputName, Outputs &outputs, Diagnostics &log) {
    // Runs before the indices are cast to size_t below, where a negative one would turn into a
    // huge subscript.
    for (const ItemReplacement &r : replacements)
        if (!CheckItemIndex(df, r.index, log)) return false;
    // Ascending order is what WriteRebuiltDatafile relies on, and it also brings equal indices
    // together: requests for 7, 2, 7 become 2, 7, 7, so comparing neighbours finds the duplicate.
    std::stable_sort(replacements.begin(), replacements.end(),
                     [](const ItemReplacement &x, const ItemReplacement &y) { return x.index < y.index; });
    for (size_t k = 1; k < replacements.size(); ++k)
        if (replacements[k].index == replacements[k - 1].index) {
            log.Line("! Item " + std::to_string(replacements[k].index) + " is replaced twice; nothing written.");
            return false;
        }

    // Every record is built before anything is written, so that one refusal writes nothing.
    std::vector<MemoryWriter> built(replacements.size());
    std::vector<RebuiltRecord> records;
    for (size_t k = 0; k < replacements.size(); ++k) {
        const auto i = static_cast<size_t>(replacements[k].index);
        const TypeHandlers *handlers = HandlersOf(df.items[i].typeId);
        if (!handlers || !handlers->replace) {
            log.Line("Unknown resource code, aborting.");
            log.Refused(Refusal::Unsupported, "Unknown resource code, aborting.");
            return false;
        }
        if (!handlers->replace(df, i, bytes, replacements[k].path, built[k], log)) return false;
        // The pointer stays valid because `built` got its full size up front and does not grow;
        // the records must outlive the write below.
        records.push_back({i, &built[k]});
    }

    log.Line("Exporting new file...");
    FileReader in(bytes);
    return WriteRebuiltDatafile(df, in, records, outputName, outputs, log);
}

template bool RebuildDatafile(const binfile &, const ByteSource &, std::vector<ItemReplacement>, const std::string &,
                              OutputFolder &, Diagnostics &);
template bool RebuildDatafile(const binfile &, const ByteSource &, std::vector<ItemReplacement>, const std::string &,
                              MemoryOutputs &, Diagnostics &);

template <class Reader, class Outputs>
bool WriteRebuiltDatafile(const binfile &df, Reader &in, const std::vector<RebuiltRecord> &records,
                          const std::string &outputName, Outputs &outputs, Diagnostics &log) {
    const auto &items = df.items;
    // Each record's span in the file: from its item's offset to the next item's, or the end.
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    uint64_t previousTail = 0;
    for (const RebuiltRecord &r : records) {
        const bool last = r.index + 1 >= items.size();
        const auto head = static_cast<uint64_t>(items[r.index].offset);
        const uint64_t tail = last ? in.Size() : static_cast<uint64_t>(items[r.index + 1].offset);
        if (head > in.Size() || tail > in.Size()) {
            log.Line("! The datafile is shorter than when it was listed; nothing written.");
            return false;
        }
        // Spans must ascend without overlapping, since the copy loop subtracts unsigned offsets: a
        // span starting at 150 after one ending at 180 would make the gap wrap to an enormous
        // length.
        if (head < previousTail) {
            log.Line("! Damaged datafile: item " + std::to_string(r.index) +
                     " does not lie after the items before it; nothing written.");
            return false;
        }
        spans.emplace_back(head, tail);
        previousTail = tail;
    }

    auto &&out = outputs.Open(outputName, Durability::Synced);
    // First source byte not yet dealt with. If the record at 100 to 180 is replaced by one of 95
    // bytes, bytes 0 to 99 are copied, the 95 are written, and copying resumes at 180.
    uint64_t from = 0;
    bool whole = true;
    for (size_t k = 0; k < records.size() && whole; ++k) {
        in.Seek(from);
        const uint64_t gap = spans[k].first - from;
        // Neighbouring items give a gap of 0, which counts as complete. A short copy clears
        // `whole` and ends the loop.
        whole = CopyBytes(in, out, gap) == gap;
        out.Write(records[k].record->Bytes());
        from = spans[k].second;
    }
    // Skipped when the last replaced span reaches the end of the file, as it does for the final
    // item.
    if (whole && from < in.Size()) {
        in.Seek(from);
        whole = CopyBytes(in, out, in.Remaining()) == in.Size() - from;
    }
    // The datafile shrank while it was copied; the unfinished output is removed, not renamed.
    if (!whole) {
        log.Line("! The datafile could not be read to its end; nothing written.");
        return false;
    }
    out.Close();
    log.Line("Done.");
    return true;
}

template bool WriteRebuiltDatafile(const binfile &, FileReader &, const std::vector<RebuiltRecord> &,
                                   const std::string &, OutputFolder &, Diagnostics &);
template bool WriteRebuiltDatafile(const binfile &, FileReader &, const std::vector<RebuiltRecord> &,
                                   const std::string &, MemoryOutputs &, Diagnostics &);
template bool WriteRebuiltDatafile(const binfile &, SpanReader &, const std::vector<RebuiltRecord> &,
                                   const std::string &, MemoryOutputs &, Diagnostics &);

} // namespace irvane
