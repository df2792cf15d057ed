// Checking a datafile and listing its records.
#include "datafile/datafile_ops.h"

#include <limits>

#include "datafile/resource_types.h"
#include "formats/datafile_format.h"

namespace irvane {
namespace {

namespace rec = datafile_format::record;

// At most this many bytes after the last record are never read as a record.
constexpr int64_t kTrailingSlack = 5;
constexpr const char *kRunsPast = " runs past the end of the file; the listing stops before it.";

bool MoreRecordsAt(int64_t position, int64_t fileSize) { return position < fileSize - kTrailingSlack; }

// Reads the record at the current position into `item`, its name into `items`' name store
// through `name`, a buffer reused from record to record; false (after logging why) when the
// record does not fit in the file, in which case the listing ends before it.
template <class Reader>
bool ReadRecord(Reader &in, binentry &item, ItemTable &items, std::string &name, int64_t fileSize, Diagnostics &log) {
    item.offset = static_cast<int64_t>(in.Position());
    item.typeId = in.U32();
    item.size = in.U32();
    item.namelength = in.U32();
    auto problem = [&](const char *what) { log.Line("- The record at offset " + Decimal(item.offset) + what); };
    if (in.Overran() || item.namelength > in.Remaining()) {
        problem(kRunsPast);
        return false;
    }
    if (item.namelength == 0)
        name = "Unnamed";
    else
        in.ReadText(name, item.namelength, kShortNameLength);
    item.name = items.KeepName(name);
    if (in.U8() != 0) {
        in.Skip(rec::kExtensionSkip);
        uint32_t count = in.U32();
        if (in.Overran() || rec::kExtensionEntrySize * count > in.Remaining()) {
            problem(kRunsPast);
            return false;
        }
        in.Skip(rec::kExtensionEntrySize * count);
    }
    item.id = in.U32();
    in.U32(); // the repeated type id
    if (in.Overran()) {
        problem(kRunsPast);
        return false;
    }
    if (item.size < rec::kIdToPayload) {
        problem(" has a size below 8; the listing stops before it.");
        return false;
    }
    item.end = static_cast<int64_t>(in.Position()) + (int64_t{item.size} - static_cast<int64_t>(rec::kIdToPayload));
    if (item.end > fileSize) {
        problem(" ends beyond the end of the file.");
        item.end = fileSize;
    }
    return true;
}

} // namespace

const char *ItemLine(const binentry &item, bool expanded, std::string &buffer) {
    if (!expanded) return item.name.c_str();
    buffer.clear();
    AppendHex8(buffer, item.id);
    buffer += " - ";
    buffer += item.name;
    buffer += " - ";
    AppendResourceTypeName(buffer, item.typeId);
    return buffer.c_str();
}

template <class Reader>
bool ListDatafile(Reader &in, binfile &df, Diagnostics &log, const ItemReport &report, bool expanded) {
    const int64_t fileSize = static_cast<int64_t>(in.Size());
    constexpr auto kIdToPayload = static_cast<int64_t>(rec::kIdToPayload);

    binheader &head = df.header;
    head = binheader{};
    in.Seek(rec::kTypeId);
    head.typeId = in.U32();
    head.size = in.U32();
    head.namelength = in.U32();
    bool headFits = !in.Overran() && head.namelength <= in.Remaining();
    if (headFits) {
        head.name = ReadResourceName(in, head.namelength, std::numeric_limits<size_t>::max());
        // A head record may leave out the marker: a nonzero byte is the first byte of its id.
        if (in.U8() != 0) in.Back(rec::kMarkerSize);
        head.id = in.U32();
        uint32_t repeated = in.U32();
        headFits = !in.Overran();
        if (headFits && repeated != head.typeId) {
            log.Line("Not a valid Scimitar datafile?");
            return false;
        }
    }
    if (!headFits) {
        log.Line("! The head record runs past the end of the file.");
        return false;
    }
    log.Line("Found data file: " + head.name + ", working...");

    // Records follow the head record only when it ends before the last few bytes of the file;
    // otherwise the head record itself is the one item.
    const int64_t headEnd = static_cast<int64_t>(in.Position()) + (int64_t{head.size} - kIdToPayload);
    in.Seek(head.size >= kIdToPayload && MoreRecordsAt(headEnd, fileSize) ? static_cast<uint64_t>(headEnd) : 0);

    auto &items = df.items;
    items.clear();
    std::string line, name;
    do {
        binentry &item = items.emplace_back();
        if (!ReadRecord(in, item, items, name, fileSize, log)) {
            items.pop_back();
            break;
        }
        in.Seek(static_cast<uint64_t>(item.end));
        if (report) report(ItemLine(item, expanded, line));
    } while (MoreRecordsAt(static_cast<int64_t>(in.Position()), fileSize));

    log.Line(Decimal(static_cast<int64_t>(items.size())) + " items found.");
    return true;
}

template bool ListDatafile(FileReader &, binfile &, Diagnostics &, const ItemReport &, bool);
template bool ListDatafile(SpanReader &, binfile &, Diagnostics &, const ItemReport &, bool);

bool LoadDatafile(const ByteSource &source, const std::string &path, binfile &df, Diagnostics &log,
                  const ItemReport &report, bool expanded) {
    df.path = path;
    log.Line("Opening " + path);
    if (const std::span<const uint8_t> memory = source.Memory(); !memory.empty()) {
        SpanReader in(memory);
        return ListDatafile(in, df, log, report, expanded);
    }
    FileReader in(source);
    return ListDatafile(in, df, log, report, expanded);
}

bool CheckItemIndex(const binfile &df, int32_t index, Diagnostics &log) {
    if (index >= 0 && static_cast<size_t>(index) < df.items.size()) return true;
    log.Line("! Item " + Decimal(index) + " is not in the list of the loaded datafile.");
    return false;
}

} // namespace irvane
