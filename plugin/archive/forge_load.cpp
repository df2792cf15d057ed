// The forge index: header, directory, table descriptor, entry table and record table, read in
// one pass with one seek per table.
#include <cstring>
#include <string>

#include "archive/archive_state.h"
#include "archive/forge_ops.h"
#include "archive/size_format.h"
#include "busy/busy_indicator.h"
#include "core/state.h"
#include "io/paths.h"

namespace irvane {
namespace {

constexpr uint8_t kForgeMagic[9] = {'s', 'c', 'i', 'm', 'i', 't', 'a', 'r', 0};
constexpr uint32_t kLoadColour = 0xDF001F;
constexpr uint64_t kDirectorySize = 36;
constexpr uint64_t kDescriptorSize = 48;

std::string UpperHex(uint32_t v, int minDigits) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    do {
        out.insert(out.begin(), digits[v & 0xF]);
        v >>= 4;
    } while (v != 0);
    if (out.size() < static_cast<size_t>(minDigits)) out.insert(0, static_cast<size_t>(minDigits) - out.size(), '0');
    return out;
}

// The header words, directory and table descriptor; false when one of them lies past the end.
bool ReadDirectory(FileReader &in, scimitar &a) {
    if (!FitsIn(a.headerwords[1], kDirectorySize, in.Size())) return false;
    in.Seek(a.headerwords[1]);
    a.filecount = in.U32();
    for (uint32_t &w : a.directorywords)
        w = in.U32();
    in.Skip(4);
    a.descriptoroffset = in.U32();
    if (!FitsIn(a.descriptoroffset, kDescriptorSize, in.Size())) return false;
    in.Seek(a.descriptoroffset);
    in.Skip(8);
    a.entrytableoffset = in.U32();
    in.Skip(20);
    a.recordtableoffset = in.U32();
    in.Skip(4);
    a.descriptorword = in.U32();
    return true;
}

// The expanded line, built in `line`, whose buffer is reused from entry to entry.
void BuildExpandedLine(std::string &line, const scimitarindex2 &r) {
    line.assign(r.name);
    line += "        (";
    AppendByteSizeText(line, r.packedsize);
    line += ')';
}

void ReadRecord(FileReader &in, scimitarindex2 &r, uint32_t i) {
    r.packedsize = in.U32();
    r.quadword = in.U32();
    r.quadword |= uint64_t{in.U32()} << 32;
    for (uint32_t &w : r.headwords)
        w = in.U32();
    r.next = static_cast<int32_t>(in.U32());
    r.previous = static_cast<int32_t>(in.U32());
    r.auxword = in.U32();
    r.unixtime = in.U32();
    r.time = r.unixtime / 86400.0 + 25569.0;
    in.ReadText(r.name, kNameFieldSize);
    if (r.name.empty()) r.name = GeneratedEntryName(CurrentArchive.archivepath, i);
}

} // namespace

std::string GeneratedEntryName(const std::string &archivePath, uint32_t index) {
    return StemOf(archivePath) + UpperHex(index, 4);
}

bool CheckEntryIndex(int32_t index) {
    if (index >= 0 && static_cast<size_t>(index) < CurrentArchive.entries.size() &&
        static_cast<size_t>(index) < CurrentArchive.records.size())
        return true;
    Log("! No entry " + std::to_string(index) + " in the loaded archive.");
    return false;
}

bool LoadArchive(const std::string &fileName, ItemCallback *itemCallback, bool expanded) {
    ArchiveStreamScope stream(fileName);
    BusyScope busy(kLoadColour);
    FileReader &in = *ArchiveStream;
    scimitar &a = CurrentArchive;
    a.archivepath = fileName;
    a.loaded = in.Identity();
    in.Read(a.magic, sizeof a.magic);
    for (uint32_t &w : a.headerwords)
        w = in.U32();
    if (std::memcmp(a.magic, kForgeMagic, sizeof kForgeMagic) != 0) {
        Log("- Not a Prince of Persia forge file!");
        return false;
    }
    Log("Opening " + a.archivepath);
    // Damaged tables leave no entries behind: nothing the host lists can reach stale ones.
    auto fail = [&](const char *line) {
        a.filecount = 0;
        a.entries.clear();
        a.records.clear();
        Log(line);
        return false;
    };
    if (!ReadDirectory(in, a)) return fail("! Damaged archive: its directory lies past the end of the file.");
    Log("+ Number of files: " + std::to_string(static_cast<int32_t>(a.filecount)));
    if (!FitsIn(a.entrytableoffset, uint64_t{a.filecount} * kEntryRecordSize, in.Size()) ||
        !FitsIn(a.recordtableoffset, uint64_t{a.filecount} * kIndexRecordSize, in.Size()))
        return fail("! Damaged archive: its file tables run past the end of the file.");

    in.Seek(a.entrytableoffset);
    a.entries.assign(a.filecount, forgeentry{});
    for (forgeentry &e : a.entries) {
        e.dataoffset = in.U32();
        e.secondword = in.U32();
        e.thirdword = in.U32();
        e.datasize = in.U32();
    }
    in.Seek(a.recordtableoffset);
    a.records.assign(a.filecount, scimitarindex2{});
    ItemCallback report = itemCallback ? *itemCallback : nullptr;
    std::string line;
    for (uint32_t i = 0; i < a.filecount; ++i) {
        scimitarindex2 &r = a.records[i];
        ReadRecord(in, r, i);
        if (report) {
            if (expanded) BuildExpandedLine(line, r);
            report(expanded ? line.c_str() : r.name.c_str());
        }
        for (uint32_t &w : r.tailwords)
            w = in.U32();
    }
    return true;
}

bool ArchiveFileInfo(int32_t index) {
    if (!CheckEntryIndex(index)) return false;
    const scimitarindex2 &r = CurrentArchive.records[static_cast<size_t>(index)];
    Log("Filename: " + r.name);
    Log("Packed size : " + KiloByteSizeText(r.packedsize));
    Log("Time : " + DateTimeText(r.time));
    return true;
}

} // namespace irvane
