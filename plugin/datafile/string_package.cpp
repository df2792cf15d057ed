// String packages rebuilt from their text files, and the copy of the datafile with one record
// exchanged.
#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <vector>

#include "datafile/datafile_ops.h"
#include "datafile/datafile_rebuild.h"
#include "formats/datafile_format.h"
#include "io/paths.h"

namespace irvane {
namespace {

// A string id in a source file that is not a decimal number.
struct ConversionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr uint16_t kBar = u'|';
constexpr uint16_t kCR = u'\r';
constexpr uint16_t kLF = u'\n';
// The package stores its string count in 16 bits, so this is the largest count that fits.
constexpr uint32_t kMostStrings = 65535;
namespace rec = datafile_format::record;
namespace strings = datafile_format::strings;

// Record header (without the name) and the payload's lead value and entry count.
constexpr int64_t kCopiedLead = kPayloadLead + strings::kEntries;

// The UTF-16LE code units of a source file after its byte order mark.
class Units {
public:
    // A 9-byte source gives (9 - 2) / 2 = 3 units, and the leftover byte shows up in HasOddByte.
    // The size test keeps the unsigned subtraction from wrapping on sources shorter than the mark.
    explicit Units(const std::vector<uint8_t> &bytes)
        : bytes_(bytes), count_(bytes.size() >= 2 ? (bytes.size() - 2) / 2 : 0) {}
    size_t Count() const { return count_; }
    // Unchecked: `i` must be below Count(). Unit 0 lies at byte 2, after the mark.
    uint16_t operator[](size_t i) const { return LoadU16(bytes_.data() + 2 + 2 * i); }
    bool HasOddByte() const { return bytes_.size() % 2 != 0; }

private:
    // A reference, so the vector must outlive this object and keep its size, which is counted only
    // once.
    const std::vector<uint8_t> &bytes_;
    size_t count_;
};

// Converts the units from `from` up to but not including `to`. The whole text must be a number in
// the signed 32-bit range: "-1" passes, while "12 ", "+5" and "2147483648" throw.
int32_t ParseStringId(const Units &units, size_t from, size_t to) {
    std::string text;
    bool ascii = true;
    for (size_t i = from; i < to; ++i) {
        uint16_t unit = units[i];
        ascii = ascii && unit < 0x80;
        // A unit outside ASCII becomes '?', which keeps the error message printable.
        text.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    }
    int32_t id = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), id, 10);
    if (!ascii || text.empty() || result.ec != std::errc{} || result.ptr != text.data() + text.size()) {
        if (text.size() > 40) text = text.substr(0, 40) + "...";
        throw ConversionError("\"" + text + "\" is not a decimal string id");
    }
    return id;
}

// The line break at `at`: LF, after any number of CRs (CR LF as the plug-in writes it, LF alone
// as editors and checkouts on Linux write it); its length in units, 0 when there is none.
size_t LineBreakAt(const Units &units, size_t at) {
    const size_t n = units.Count();
    size_t i = at;
    while (i < n && units[i] == kCR)
        ++i;
    return i < n && units[i] == kLF ? i + 1 - at : 0;
}

// Whether a line begins at `at` after blank lines: a string id (digits, perhaps after a "-")
// and its "|", or nothing more at all. CRs count for nothing, as a text keeps none of them: what
// a text holds reads the same once it is written out again.
bool LineStartsAt(const Units &units, size_t at) {
    const size_t n = units.Count();
    while (at < n && (units[at] == kCR || units[at] == kLF))
        ++at;
    if (at == n) return true;
    if (units[at] == u'-') ++at;
    size_t digits = 0;
    for (; at < n && (units[at] == kCR || (units[at] >= u'0' && units[at] <= u'9')); ++at)
        digits += units[at] != kCR;
    return digits > 0 && at < n && units[at] == kBar;
}

// The "|" that ends the text of a line begun at `from`: the first one followed by CR LF, or by a
// lone LF where the next line begins (a text may hold "|" and a line feed of its own), or the
// source's last unit. Count() when the source ends before it.
size_t TextEnd(const Units &units, size_t from) {
    const size_t n = units.Count();
    for (size_t i = from; i < n; ++i) {
        if (units[i] != kBar) continue;
        if (i + 1 == n) return i;
        const size_t lineBreak = LineBreakAt(units, i + 1);
        if (lineBreak > 1 || (lineBreak == 1 && LineStartsAt(units, i + 2))) return i;
    }
    return n;
}

} // namespace

template <class Reader> bool ReadUnicodeSource(Reader &in, std::vector<uint8_t> &source, Diagnostics &log) {
    uint8_t bom[2] = {};
    in.Read(bom, 2);
    if (in.Overran() || bom[0] != 0xFF || bom[1] != 0xFE) {
        log.Line("Not a unicode source file.");
        log.Refused(Refusal::Other, "Not a unicode source file.");
        return false;
    }
    in.Seek(0);
    source.resize(static_cast<size_t>(in.Remaining()));
    if (in.Read(source.data(), source.size()) < source.size()) {
        log.Line("! The source file could not be read to its end; nothing written.");
        return false;
    }
    return true;
}

template bool ReadUnicodeSource(FileReader &, std::vector<uint8_t> &, Diagnostics &);
template bool ReadUnicodeSource(SpanReader &, std::vector<uint8_t> &, Diagnostics &);

template <class Reader>
bool BuildStringPackage(Reader &in, const binentry &item, const std::vector<uint8_t> &source, MemoryWriter &record,
                        Diagnostics &log) {
    record.Reset();
    uint32_t entryValue = 0;
    const int64_t lead = item.namelength + kCopiedLead;
    if (item.offset + lead > item.end || item.end > static_cast<int64_t>(in.Size())) {
        log.Line("! The string package " + item.name + " is too short to be rebuilt.");
        return false;
    }
    std::vector<uint8_t> head(static_cast<size_t>(lead));
    in.Seek(static_cast<uint64_t>(item.offset));
    in.Read(head.data(), head.size());
    record.Write(head);
    // A package without entries has no entry value inside its record; it is never used then.
    if (item.offset + lead + static_cast<int64_t>(strings::kEntryId) <= item.end) {
        in.Skip(strings::kEntryValue);
        entryValue = in.U32();
    }
    if (in.Overran()) {
        log.Line("! The datafile could not be read to the end of " + item.name + "; nothing written.");
        return false;
    }

    const Units units(source);
    uint32_t lines = 0;
    if (units.HasOddByte()) {
        log.Line("! The source ends in half a UTF-16 code unit; nothing written.");
        return false;
    }
    size_t at = 0;
    bool unfinished = false;
    while (true) {
        // Blank lines between strings hold none.
        while (size_t skip = LineBreakAt(units, at))
            at += skip;
        if (at >= units.Count()) break;
        size_t idEnd = at;
        while (idEnd < units.Count() && units[idEnd] != kBar)
            ++idEnd;
        size_t textEnd = idEnd < units.Count() ? TextEnd(units, idEnd + 1) : units.Count();
        if (textEnd == units.Count()) {
            unfinished = true;
            break;
        }
        int32_t id = ParseStringId(units, at, idEnd);
        if (lines == kMostStrings) {
            log.Line("- The source holds more than 65535 strings, more than a string package can hold.");
            return false;
        }
        ++lines;
        record.Zeros(strings::kEntryPrefix);
        record.U32(entryValue);
        record.U32(static_cast<uint32_t>(id));
        const uint64_t lengthAt = record.Position();
        record.U32(0);
        uint32_t length = 0;
        for (size_t i = idEnd + 1; i < textEnd; ++i) {
            uint16_t unit = units[i];
            if (unit == kCR) continue; // CR LF typed into a text is stored as a line feed
            record.U16(unit);
            ++length;
        }
        record.U32At(lengthAt, length);
        at = textEnd + 1 + LineBreakAt(units, textEnd + 1);
    }
    // Text that becomes no string would be lost without a word: the source is refused instead.
    if (unfinished) {
        log.Line("! The source ends inside a line after " + Decimal(lines) +
                 " strings (a line is a string id, \"|\", its text and \"|\"); nothing written.");
        return false;
    }

    record.U16(0);
    record.U16At(item.namelength + rec::kPayloadLead + strings::kCount, static_cast<uint16_t>(lines));
    record.U32At(rec::kSize, static_cast<uint32_t>(record.Position() - rec::kOverhead - item.namelength));
    return true;
}

template bool BuildStringPackage(FileReader &, const binentry &, const std::vector<uint8_t> &, MemoryWriter &,
                                 Diagnostics &);
template bool BuildStringPackage(SpanReader &, const binentry &, const std::vector<uint8_t> &, MemoryWriter &,
                                 Diagnostics &);

// Reads the whole text into memory before it touches the datafile, so a rejected source leaves
// `record` empty. `index` is used unchecked and must be valid.
bool RebuildStringPackage(const binfile &df, size_t index, const ByteSource &bytes, const ByteSource &source,
                          MemoryWriter &record, Diagnostics &log) {
    record = MemoryWriter{};
    std::vector<uint8_t> text;
    {
        FileReader in(source);
        if (!ReadUnicodeSource(in, text, log)) return false;
    }
    FileReader in(bytes);
    return BuildStringPackage(in, df.items[index], text, record, log);
}

// Takes a record that is already built and runs it through the many-item writer as a list of one,
// so both routes share the same span checks and copy loop.
template <class Reader, class Outputs>
bool WriteReplacedDatafile(const binfile &df, Reader &in, size_t index, const MemoryWriter &record, Outputs &outputs,
                           Diagnostics &log) {
    return WriteRebuiltDatafile(df, in, {RebuiltRecord{index, &record}}, ReplaceExtension(df.path, "NEW"), outputs,
                                log);
}

template bool WriteReplacedDatafile(const binfile &, FileReader &, size_t, const MemoryWriter &, OutputFolder &,
                                    Diagnostics &);
template bool WriteReplacedDatafile(const binfile &, FileReader &, size_t, const MemoryWriter &, MemoryOutputs &,
                                    Diagnostics &);
template bool WriteReplacedDatafile(const binfile &, SpanReader &, size_t, const MemoryWriter &, MemoryOutputs &,
                                    Diagnostics &);

} // namespace irvane
