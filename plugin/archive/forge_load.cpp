// The forge index: header, directory, table descriptor, entry table and record table, read in
// one pass with one seek per table.
#include <cstring>
#include <string>

#include "archive/archive_state.h"
#include "archive/forge_ops.h"
#include "archive/size_format.h"
#include "formats/forge_format.h"
#include "formats/hex_digits.h"
#include "io/paths.h"

namespace irvane {
namespace {

namespace fmt = forge_format;

// Digits come out lowest first and each goes in front of the last. The loop runs at least once, so
// 0 still yields a digit. Padding only widens: with 4 digits asked for, 10 gives "000A" while
// 0x1A2B3 keeps all five digits.
std::string UpperHex(uint32_t v, int minDigits) {
    const auto &digits = kUpperHexDigits;
    std::string out;
    do {
        out.insert(out.begin(), digits[v & 0xF]);
        v >>= 4;
    } while (v != 0);
    if (out.size() < static_cast<size_t>(minDigits)) out.insert(0, static_cast<size_t>(minDigits) - out.size(), '0');
    return out;
}

// The header words, directory and table descriptor; false when one of them lies past the end.
template <class Reader> bool ReadDirectory(Reader &in, scimitar &a) {
    // `headerwords[1]` is the directory's offset, so the header must have been read into `a`
    // before this call.
    if (!FitsIn(a.headerwords[1], fmt::directory::kSize, in.Size())) return false;
    in.Seek(a.headerwords[1]);
    a.filecount = in.U32();
    for (uint32_t &w : a.directorywords)
        w = in.U32();
    in.Seek(a.headerwords[1] + fmt::directory::kDescriptorOffset);
    a.descriptoroffset = in.U32();
    // This offset comes from the file itself, so it is checked once here for all three seeks into
    // the descriptor below.
    if (!FitsIn(a.descriptoroffset, fmt::descriptor::kSize, in.Size())) return false;
    in.Seek(a.descriptoroffset + fmt::descriptor::kEntryTableOffset);
    a.entrytableoffset = in.U32();
    in.Seek(a.descriptoroffset + fmt::descriptor::kRecordTableOffset);
    a.recordtableoffset = in.U32();
    in.Seek(a.descriptoroffset + fmt::descriptor::kWord);
    a.descriptorword = in.U32();
    return true;
}

// One record-table record, taken from its bytes at the layout's offsets.
void ParseRecord(const uint8_t *b, scimitarindex2 &r, uint32_t i, const std::string &stem) {
    namespace rec = fmt::record;
    r.packedsize = LoadU32(b + rec::kPackedSize);
    // The low half is stored first. The high half is widened before the shift, because shifting a
    // 32-bit value by 32 is undefined.
    r.quadword = LoadU32(b + rec::kQuadword) | uint64_t{LoadU32(b + rec::kQuadword + 4)} << 32;
    for (size_t k = 0; k < 4; ++k) {
        r.headwords[k] = LoadU32(b + rec::kHeadWords + 4 * k);
        r.tailwords[k] = LoadU32(b + rec::kTailWords + 4 * k);
    }
    r.next = static_cast<int32_t>(LoadU32(b + rec::kNext));
    r.previous = static_cast<int32_t>(LoadU32(b + rec::kPrevious));
    r.auxword = LoadU32(b + rec::kAuxWord);
    r.unixtime = LoadU32(b + rec::kUnixTime);
    // Days since 1899-12-30, where 25569 is 1970-01-01. The floating-point division keeps the time
    // of day as a fraction: 43200 seconds gives 25569.5.
    r.time = r.unixtime / 86400.0 + 25569.0;
    const char *name = reinterpret_cast<const char *>(b + rec::kName);
    // A name that fills its whole field has no terminating zero, so the search for one stops at
    // the field's end.
    r.name.assign(name, strnlen(name, rec::kNameSize));
    // An entry without a name is called after the archive (`stem`) and its number.
    if (r.name.empty()) r.name = stem + UpperHex(i, 4);
}

} // namespace

// The plain form points straight into `r.name` and leaves `buffer` alone; only the expanded form
// overwrites it.
const char *EntryLine(const scimitarindex2 &r, bool expanded, std::string &buffer) {
    if (!expanded) return r.name.c_str();
    buffer.assign(r.name);
    buffer += "        (";
    AppendByteSizeText(buffer, r.packedsize);
    buffer += ')';
    return buffer.c_str();
}

// Must build the same name as ParseRecord gives a nameless record; extraction passes it to
// SafeOutputName as the generated name.
std::string GeneratedEntryName(const std::string &archivePath, uint32_t index) {
    return StemOf(archivePath) + UpperHex(index, 4);
}

// Both tables are checked because callers index `entries` and `records` with the same number.
// After a load that failed on damaged tables both are empty, so every index is refused.
bool CheckEntryIndex(const ForgeIndex &a, int32_t index, Diagnostics &log) {
    if (index >= 0 && static_cast<size_t>(index) < a.entries.size() && static_cast<size_t>(index) < a.records.size())
        return true;
    log.Line("! No entry " + std::to_string(index) + " in the loaded archive.");
    return false;
}

template <class Reader>
bool ReadArchiveIndex(Reader &in, const std::string &archivePath, ForgeIndex &a, Diagnostics &log,
                      const ItemReport &report, bool expanded) {
    a.archivepath = archivePath;
    in.Seek(fmt::header::kMagic);
    in.Read(a.magic, sizeof a.magic);
    // These words follow the magic directly, with no seek between. They are stored before the
    // magic is compared, so a file refused there has already replaced the path, magic and header
    // words in `a`.
    for (uint32_t &w : a.headerwords)
        w = in.U32();
    if (std::memcmp(a.magic, fmt::header::kMagicBytes, sizeof fmt::header::kMagicBytes) != 0) {
        log.Line("- Not a Prince of Persia forge file!");
        return false;
    }
    log.Line("Opening " + a.archivepath);
    // Damaged tables leave no entries behind: nothing the host lists can reach stale ones.
    auto fail = [&](const char *line) {
        a.filecount = 0;
        a.entries.clear();
        a.records.clear();
        log.Line(line);
        return false;
    };
    if (!ReadDirectory(in, a)) return fail("! Damaged archive: its directory lies past the end of the file.");
    // Logged before the count is checked against the file size, and as signed: 0xFFFFFFFF appears
    // as -1.
    log.Line("+ Number of files: " + std::to_string(static_cast<int32_t>(a.filecount)));
    // The count is widened to 64 bits so that the product cannot wrap. Passing this check also
    // bounds the two `assign` calls below by what the file can really hold.
    if (!FitsIn(a.entrytableoffset, uint64_t{a.filecount} * kEntryRecordSize, in.Size()) ||
        !FitsIn(a.recordtableoffset, uint64_t{a.filecount} * kIndexRecordSize, in.Size()))
        return fail("! Damaged archive: its file tables run past the end of the file.");

    // Both tables lie in the file (checked above); each record is read whole.
    in.Seek(a.entrytableoffset);
    a.entries.assign(a.filecount, forgeentry{});
    // One buffer serves both tables, so an entry record must not be larger than an index record.
    uint8_t b[kIndexRecordSize];
    for (forgeentry &e : a.entries) {
        in.Read(b, kEntryRecordSize);
        e.dataoffset = LoadU32(b + fmt::entry::kDataOffset);
        e.secondword = LoadU32(b + fmt::entry::kSecondWord);
        e.thirdword = LoadU32(b + fmt::entry::kThirdWord);
        e.datasize = LoadU32(b + fmt::entry::kDataSize);
    }
    // The tables run in parallel: position i in either one describes the same entry.
    in.Seek(a.recordtableoffset);
    a.records.assign(a.filecount, scimitarindex2{});
    std::string line;
    const std::string stem = StemOf(a.archivepath);
    for (uint32_t i = 0; i < a.filecount; ++i) {
        scimitarindex2 &r = a.records[i];
        in.Read(b, kIndexRecordSize);
        ParseRecord(b, r, i, stem);
        // Called in entry order as each record is parsed. In expanded form the text lives in
        // `line`, which the next record overwrites, so a receiver that keeps it must copy it.
        if (report) report(EntryLine(r, expanded, line));
    }
    return true;
}

template bool ReadArchiveIndex(FileReader &, const std::string &, ForgeIndex &, Diagnostics &, const ItemReport &,
                               bool);
template bool ReadArchiveIndex(SpanReader &, const std::string &, ForgeIndex &, Diagnostics &, const ItemReport &,
                               bool);

bool LoadForgeIndex(const ByteSource &source, const std::string &archivePath, ForgeIndex &index, Diagnostics &log,
                    const ItemReport &report, bool expanded) {
    // Set before anything is read, so it names this source even when the load then fails.
    index.loaded = source.Identity();
    const std::span<const uint8_t> memory = source.Memory();
    // An empty file also has an empty memory span, so the size tells it apart from a source that
    // has bytes but none in memory.
    if (!memory.empty() || source.Size() == 0) {
        SpanReader in(memory);
        return ReadArchiveIndex(in, archivePath, index, log, report, expanded);
    }
    FileReader in(source);
    return ReadArchiveIndex(in, archivePath, index, log, report, expanded);
}

// The size shown is the record table's `packedsize`, not the entry table's `datasize` that
// extraction checks; a rebuild writes the same value to both.
bool LogEntryInfo(const ForgeIndex &a, int32_t index, Diagnostics &log) {
    if (!CheckEntryIndex(a, index, log)) return false;
    const scimitarindex2 &r = a.records[static_cast<size_t>(index)];
    log.Line("Filename: " + r.name);
    log.Line("Packed size : " + KiloByteSizeText(r.packedsize));
    log.Line("Time : " + DateTimeText(r.time));
    return true;
}

} // namespace irvane
