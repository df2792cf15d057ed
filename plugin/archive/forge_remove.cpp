// A rebuilt archive without one entry: tables renumbered, later containers moved forward.
#include <algorithm>
#include <string>
#include <vector>

#include "archive/archive_state.h"
#include "archive/forge_ops.h"
#include "formats/forge_format.h"
#include "io/paths.h"

namespace irvane {
namespace {

namespace fmt = forge_format;

constexpr uint64_t kDirectoryAt = fmt::kRemoveDirectoryAt;

// Copies a table field; table fields are small, so they go through a buffer on the stack.
template <class Reader, class Writer> void CopyField(Reader &in, Writer &out, size_t n) {
    uint8_t buf[kIndexRecordSize];
    while (n > 0) {
        size_t take = std::min(n, sizeof buf);
        in.Read(buf, take);
        out.Write(buf, take);
        n -= take;
    }
}

uint32_t AlignUp(uint64_t v) {
    return static_cast<uint32_t>((v + kRebuildAlignment - 1) / kRebuildAlignment * kRebuildAlignment);
}

struct Tables {
    uint32_t descriptor = 0;
    uint32_t entryTable = 0;
    uint32_t recordTable = 0;
};

// The dataoffset words of the output's entry table as written, so that the data pass can check
// them without reading the output back.
struct WrittenOffsets {
    uint64_t start = 0;
    std::vector<uint32_t> words;

    // The word at output position `at`, when a dataoffset word was written there.
    bool At(uint64_t at, uint32_t &word) const {
        if (at < start || (at - start) % kEntryRecordSize != 0) return false;
        const uint64_t k = (at - start) / kEntryRecordSize;
        if (k >= words.size()) return false;
        word = words[k];
        return true;
    }
};

// The rebuild writes the directory, the descriptor and both tables in this order at their own
// offsets; a table that lies before the part written ahead of it would be left stale in the
// output while the descriptor still points at it.
bool InOrder(const ForgeIndex &a, const Tables &t, uint32_t count, Diagnostics &log) {
    const uint64_t tablesEnd = uint64_t{t.recordTable} + uint64_t{kIndexRecordSize} * count;
    if (t.descriptor >= kDirectoryAt + fmt::directory::kSize &&
        t.entryTable >= uint64_t{t.descriptor} + fmt::descriptor::kSize &&
        t.recordTable >= uint64_t{t.entryTable} + uint64_t{kEntryRecordSize} * count &&
        (a.entries.empty() || a.entries[0].dataoffset >= tablesEnd))
        return true;
    log.Line("! Damaged archive: its file tables are not laid out one after another before the data; nothing "
             "written.");
    return false;
}

// The table offsets of the archive on disk; false when its count is not the loaded one or a
// table does not fit in the file.
template <class Reader> bool ReadTables(const ForgeIndex &a, Reader &in, uint32_t count, Tables &t, Diagnostics &log) {
    in.Seek(kDirectoryAt + fmt::directory::kFileCount);
    uint32_t n = in.U32();
    in.Seek(kDirectoryAt + fmt::directory::kDescriptorOffset);
    t.descriptor = in.U32();
    if (in.Overran() || n != count) {
        log.Line("! The archive's file count is not the loaded one; nothing written.");
        return false;
    }
    if (FitsIn(t.descriptor, fmt::descriptor::kSize, in.Size())) {
        in.Seek(t.descriptor + fmt::descriptor::kEntryTableOffset);
        t.entryTable = in.U32();
        in.Seek(t.descriptor + fmt::descriptor::kRecordTableOffset);
        t.recordTable = in.U32();
        if (FitsIn(t.entryTable, uint64_t{kEntryRecordSize} * count, in.Size()) &&
            FitsIn(t.recordTable, uint64_t{kIndexRecordSize} * count, in.Size()))
            return InOrder(a, t, count, log);
    }
    log.Line("! Damaged archive: its file tables run past the end of the file; nothing written.");
    return false;
}

// The offset of every kept entry in the output: entries after the removed one move forward by
// its size, up to the next multiple of 2048. Empty when an offset lies outside the file.
std::vector<uint32_t> PlanOffsets(const ForgeIndex &a, size_t removed, uint64_t fileSize) {
    const std::vector<forgeentry> &entries = a.entries;
    const uint32_t gap = entries[removed].datasize;
    std::vector<uint32_t> planned;
    for (size_t j = 0; j < entries.size(); ++j) {
        const uint32_t old = entries[j].dataoffset;
        if (old > fileSize || (j > removed && old < gap)) return {};
        if (j < removed) planned.push_back(old);
        if (j > removed) planned.push_back(AlignUp(old - gap));
    }
    return planned;
}

// The directory and the descriptor: counts and marks rewritten, every other field carried.
template <class Reader, class Writer>
void WriteDirectoryAndDescriptor(Reader &in, Writer &out, uint32_t kept, const Tables &t) {
    namespace dir = fmt::directory;
    namespace desc = fmt::descriptor;
    in.Seek(0);
    CopyBytes(in, out, kDirectoryAt);
    out.U32(kept);
    in.Seek(kDirectoryAt + dir::kWords);
    CopyField(in, out, dir::kMark - dir::kWords);
    out.U32(dir::kMarkValue);
    out.U32(kept);
    out.U32(t.descriptor);
    if (out.Position() < t.descriptor) out.Zeros(t.descriptor - out.Position());
    out.U32(kept);
    in.Seek(t.descriptor + desc::kCarried1);
    CopyField(in, out, desc::kEntryTableOffset - desc::kCarried1);
    out.U32(t.entryTable);
    in.Seek(t.descriptor + desc::kCarried2);
    CopyField(in, out, desc::kMark - desc::kCarried2);
    out.U32(desc::kMarkValue);
    out.U32(t.recordTable);
    in.Seek(t.descriptor + desc::kCarried3);
    CopyField(in, out, desc::kSize - desc::kCarried3);
}

template <class Reader, class Writer>
void WriteTables(const ForgeIndex &a, Reader &in, Writer &out, size_t removed, const std::vector<uint32_t> &planned,
                 const Tables &t, WrittenOffsets &written) {
    namespace rec = fmt::record;
    const size_t count = a.entries.size();
    if (out.Position() < t.entryTable) {
        out.Zeros(t.entryTable - out.Position());
        in.Seek(t.entryTable);
    }
    written.start = out.Position();
    for (size_t j = 0; j < count; ++j) {
        if (j == removed) {
            in.Skip(kEntryRecordSize);
            continue;
        }
        const uint32_t old = in.U32();
        const uint32_t word = j < removed ? old : planned[j - 1];
        out.U32(word);
        written.words.push_back(word);
        CopyField(in, out, kEntryRecordSize - fmt::entry::kSecondWord);
    }
    if (out.Position() < t.recordTable) {
        out.Zeros(t.recordTable - out.Position());
        in.Seek(t.recordTable);
    }
    const auto last = static_cast<int32_t>(count) - 2;
    int32_t p = 0;
    for (size_t j = 0; j < count; ++j) {
        if (j == removed) {
            in.Skip(kIndexRecordSize);
            continue;
        }
        CopyField(in, out, rec::kNext);
        out.U32(static_cast<uint32_t>(p == last ? -1 : p + 1));
        out.U32(static_cast<uint32_t>(p == 0 ? -1 : p - 1));
        in.Skip(rec::kAuxWord - rec::kNext);
        CopyField(in, out, kIndexRecordSize - rec::kAuxWord);
        ++p;
    }
    out.Zeros(kIndexRecordSize);
}

// False when the source ran out before a copy was done: the file shrank since it was opened.
template <class Reader, class Writer>
bool WriteData(const ForgeIndex &a, Reader &in, Writer &out, size_t removed, const std::vector<uint32_t> &planned,
               const Tables &t, WrittenOffsets &written, Diagnostics &log) {
    const std::vector<forgeentry> &entries = a.entries;
    if (!entries.empty() && entries[0].dataoffset > out.Position()) {
        const uint64_t gap = entries[0].dataoffset - out.Position();
        if (CopyBytes(in, out, gap) < gap) return false;
    }
    log.Line("Please wait, working...");
    size_t p = 0;
    for (size_t k = 0; k < entries.size(); ++k) {
        if (k == removed) continue;
        const uint64_t at = out.Position();
        if (planned[p] > at) {
            out.Zeros(planned[p] - at);
        } else if (planned[p] < at) {
            const uint64_t field = t.entryTable + kEntryRecordSize * p + fmt::entry::kDataOffset;
            uint32_t word = 0;
            if (written.At(field, word) && word == planned[p]) {
                out.U32At(field, static_cast<uint32_t>(at));
                written.words[(field - written.start) / kEntryRecordSize] = static_cast<uint32_t>(at);
            } else {
                log.Line("WTF");
            }
        }
        const uint64_t from = entries[k].dataoffset;
        const uint64_t to = k + 1 < entries.size() ? entries[k + 1].dataoffset : in.Size();
        in.Seek(from);
        if (to > from && CopyBytes(in, out, to - from) < to - from) return false;
        ++p;
    }
    return true;
}

} // namespace

template <class Reader, class Outputs>
bool RemoveEntryFrom(const ForgeIndex &a, Reader &in, size_t removed, const std::string &outputName, Outputs &outputs,
                     Diagnostics &log) {
    Tables t;
    if (!ReadTables(a, in, a.filecount, t, log)) return false;
    std::vector<uint32_t> planned = PlanOffsets(a, removed, in.Size());
    if (planned.size() + 1 != a.entries.size()) {
        log.Line("! Damaged archive: an entry's data offset lies outside the file; nothing written.");
        return false;
    }
    auto &&out = outputs.Open(outputName, Durability::Synced);
    const auto kept = static_cast<uint32_t>(a.entries.size() - 1);
    WriteDirectoryAndDescriptor(in, out, kept, t);
    WrittenOffsets written;
    WriteTables(a, in, out, removed, planned, t, written);
    // A table field read past the end counts too: the output would hold zeros in its place.
    if (!WriteData(a, in, out, removed, planned, t, written, log) || in.Overran()) {
        log.Line("! The archive could not be read to its end; nothing written.");
        return false;
    }
    out.Close();
    log.Line("Done.");
    return true;
}

template <class Reader, class Outputs>
bool RemoveEntryFrom(const ForgeIndex &a, Reader &in, size_t removed, Outputs &outputs, Diagnostics &log) {
    return RemoveEntryFrom(a, in, removed, ReplaceExtension(a.archivepath, "NEW.forge"), outputs, log);
}

template bool RemoveEntryFrom(const ForgeIndex &, FileReader &, size_t, OutputFolder &, Diagnostics &);
template bool RemoveEntryFrom(const ForgeIndex &, SpanReader &, size_t, MemoryOutputs &, Diagnostics &);

void AnnounceRemove(const ForgeIndex &a, size_t removed, Diagnostics &log) {
    log.Line("Removing file " + a.records[removed].name + " from " + a.archivepath);
    log.Line("This will probably fuck up your POP game, you have been warned.");
}

template <class Outputs>
bool RemoveEntry(const ForgeIndex &index, const ByteSource &archive, int32_t entry, const std::string &outputName,
                 Outputs &outputs, Diagnostics &log) {
    if (!CheckEntryIndex(index, entry, log)) return false;
    AnnounceRemove(index, static_cast<size_t>(entry), log);
    if (!CheckUnchanged(index, archive, log)) return false;
    FileReader in(archive);
    return RemoveEntryFrom(index, in, static_cast<size_t>(entry), outputName, outputs, log);
}

template <class Outputs>
bool RemoveEntry(const ForgeIndex &index, const ByteSource &archive, int32_t entry, Outputs &outputs,
                 Diagnostics &log) {
    return RemoveEntry(index, archive, entry, ReplaceExtension(index.archivepath, "NEW.forge"), outputs, log);
}

template bool RemoveEntry(const ForgeIndex &, const ByteSource &, int32_t, OutputFolder &, Diagnostics &);
template bool RemoveEntry(const ForgeIndex &, const ByteSource &, int32_t, MemoryOutputs &, Diagnostics &);
template bool RemoveEntry(const ForgeIndex &, const ByteSource &, int32_t, const std::string &, OutputFolder &,
                          Diagnostics &);

} // namespace irvane
