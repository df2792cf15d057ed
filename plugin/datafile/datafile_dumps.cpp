// The extractions of the datafile's own types: raw dumps, texture set summaries, string package
// text files and the texture set info's log line.
#include <algorithm>
#include <vector>

#include "datafile/datafile_ops.h"
#include "datafile/resource_types.h"
#include "engine/buffer_pool.h"
#include "formats/datafile_format.h"
#include "io/paths.h"

namespace irvane {
namespace {

// Prefix, entry value, string id and length in front of every string's text.
constexpr uint64_t kStringEntryHead = datafile_format::strings::kEntryText;

// Up to `most` bytes of the item's payload, never beyond the end of its record. False, after a
// "! " line, when the file has shrunk since it was listed and the bytes are gone.
bool ReadPayload(const ByteSource &bytes, const binentry &item, uint64_t most, std::vector<uint8_t> &payload,
                 Diagnostics &log) {
    payload.clear();
    const int64_t from = PayloadOffset(item);
    if (item.end > from) {
        payload.resize(static_cast<size_t>(std::min<uint64_t>(most, static_cast<uint64_t>(item.end - from))));
        if (bytes.ReadAt(static_cast<uint64_t>(from), payload.data(), payload.size()) < payload.size()) {
            log.Refuse(Refusal::Damaged,
                       "The datafile is shorter than when it was listed; " + item.name + " is not written.");
            return false;
        }
    }
    return true;
}

template <class Writer> void PutUnits(Writer &out, const std::string &ascii) {
    for (char c : ascii)
        out.U16(static_cast<uint8_t>(c));
}

} // namespace

template <class Outputs>
bool DumpRawResource(const binfile &df, size_t index, const ByteSource &bytes, Outputs &outputs, Diagnostics &log) {
    const binentry &item = df.items[index];
    const int64_t limit = ItemLimit(df, index, bytes.Size());
    // The limit is the listed one: a file that shrank since it was listed no longer holds it.
    const int64_t listed = index + 1 < df.items.size() ? df.items[index + 1].offset : std::max(limit, item.end);
    if (limit < listed || limit < item.offset) {
        log.Refuse(Refusal::Damaged,
                   "The datafile is shorter than when it was listed; " + item.name + " is not written.");
        return false;
    }
    auto &&out = outputs.Open(ItemOutputName(df, index) + "." + Hex8(item.typeId));
    const auto from = static_cast<uint64_t>(item.offset), length = static_cast<uint64_t>(limit - item.offset);
    uint64_t copied = length;
    if (const std::span<const uint8_t> memory = bytes.Memory(); !memory.empty()) {
        out.Write(memory.subspan(static_cast<size_t>(from), static_cast<size_t>(length)));
    } else {
        FileReader in(bytes);
        in.Seek(from);
        copied = CopyBytes(in, out, length);
    }
    if (copied < length) {
        log.Refuse(Refusal::Damaged, "The datafile could not be read to the end of " + item.name + ".");
        return false;
    }
    out.Close();
    return true;
}

template <class Outputs>
bool DumpTextureSet(const binfile &df, size_t index, const ByteSource &bytes, Outputs &outputs, Diagnostics &log) {
    const binentry &item = df.items[index];
    log.Line("Dumping currently known info about this format...");
    std::vector<uint8_t> payload;
    if (!ReadPayload(bytes, item, 12, payload, log)) return false;
    SpanReader in(payload);
    uint32_t diffuse = in.U32(), normal = in.U32(), specular = in.U32();
    if (in.Overran()) log.Line("- The texture set " + item.name + " is too short to hold three identifiers.");
    // Every set of a run shares the one dump file: each rewrites it whole with the lines of all
    // the sets the run wrote so far, in the order they came.
    std::string name = ReplaceExtension(df.path, "dump.txt");
    // Into a folder the caller chose, the dump goes there too: the datafile's folder is only read.
    if constexpr (requires { outputs.HasFolder(); })
        if (outputs.HasFolder()) name = std::string(FileNameOf(name));
    std::string &kept = outputs.RunningText(name);
    std::string text = kept + "Texture set\r\n";
    text += "Diffuse identifier = " + Hex8(diffuse) + "\r\n";
    text += "Normal identifier = " + Hex8(normal) + "\r\n";
    text += "Specular identifier = " + Hex8(specular) + "\r\n";
    auto &&out = outputs.Open(name, Durability::Cached, "texture set dump");
    out.Write(text.data(), text.size());
    out.Close();
    kept = std::move(text);
    return true;
}

template <class Outputs>
bool WriteStringPackageText(const binfile &df, size_t index, std::span<const uint8_t> payload, Outputs &outputs,
                            Diagnostics &log) {
    namespace strings = datafile_format::strings;
    const binentry &item = df.items[index];
    SpanReader in(payload);
    in.Seek(strings::kCount);
    uint32_t count = in.U16();
    if (in.Overran()) {
        log.Line("- The string package " + item.name + " ends before its entry count.");
        count = 0;
    }

    auto &&out = outputs.Open(ItemOutputName(df, index) + ".txt");
    out.U16(0xFEFF);
    uint32_t done = 0;
    for (; done < count; ++done) {
        if (in.Remaining() < kStringEntryHead) break;
        in.Skip(strings::kEntryId);
        int32_t id = static_cast<int32_t>(in.U32());
        uint32_t length = in.U32();
        if (length > in.Remaining() / 2) break;
        PutUnits(out, Decimal(id) + "|");
        out.Write(payload.data() + in.Position(), size_t{length} * 2);
        in.Skip(uint64_t{length} * 2);
        PutUnits(out, "|\r\n");
    }
    out.Close();
    if (done < count)
        log.Line("- The string package " + item.name + " runs past the end of its record: " + Decimal(done) + " of " +
                 Decimal(count) + " strings extracted.");
    log.Line("Done.");
    return true;
}

template <class Outputs>
bool ExtractStringPackage(const binfile &df, size_t index, const ByteSource &bytes, Outputs &outputs,
                          Diagnostics &log) {
    PooledBuffer payload;
    if (!ReadPayload(bytes, df.items[index], UINT64_MAX, payload.Bytes(), log)) return false;
    return WriteStringPackageText(df, index, payload.Bytes(), outputs, log);
}

bool ReportReferences(const binfile &df, size_t index, const ByteSource &bytes, Diagnostics &log) {
    const binentry &item = df.items[index];
    std::vector<uint8_t> payload;
    if (!ReadPayload(bytes, item, 8, payload, log)) return false;
    SpanReader in(payload);
    in.Skip(4);
    uint32_t references = in.U32();
    if (in.Overran()) {
        log.Line("- The texture set info " + item.name + " is too short to hold its references.");
        return false;
    }
    log.Line(" References " + Hex8(references));
    // The log line is all this type gives; the item is done, so that the host does not count it failed.
    return true;
}

template bool DumpRawResource(const binfile &, size_t, const ByteSource &, OutputFolder &, Diagnostics &);
template bool DumpTextureSet(const binfile &, size_t, const ByteSource &, OutputFolder &, Diagnostics &);
template bool ExtractStringPackage(const binfile &, size_t, const ByteSource &, OutputFolder &, Diagnostics &);
template bool WriteStringPackageText(const binfile &, size_t, std::span<const uint8_t>, OutputFolder &, Diagnostics &);
template bool DumpRawResource(const binfile &, size_t, const ByteSource &, MemoryOutputs &, Diagnostics &);
template bool DumpTextureSet(const binfile &, size_t, const ByteSource &, MemoryOutputs &, Diagnostics &);
template bool ExtractStringPackage(const binfile &, size_t, const ByteSource &, MemoryOutputs &, Diagnostics &);
template bool WriteStringPackageText(const binfile &, size_t, std::span<const uint8_t>, MemoryOutputs &, Diagnostics &);

} // namespace irvane
