// In-memory runs of the plug-in's parsers: the plug-in started once with a silent log, inputs
// read through SpanReader, outputs kept in memory; no file is opened.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "archive/archive_state.h"
#include "archive/forge_ops.h"
#include "fuzz_common.h"
#include "io/file_stream.h"

namespace fuzzing {

inline void StartQuiet() {
    static const bool started = [] {
        testing_support::StartPlugin(&Quiet);
        return true;
    }();
    (void)started;
}

// An oracle that fails says where before it aborts, so that the finding can be read.
inline void Check(bool ok, const char *file = __builtin_FILE(), int line = __builtin_LINE()) {
    if (ok) return;
    std::fprintf(stderr, "oracle failed at %s:%d\n", file, line);
    std::abort();
}

// An input cut in three: a selector byte, a part whose length the next four bytes give (cut to
// what is there), and the rest.
struct Parts {
    uint8_t selector = 0;
    std::span<const uint8_t> first;
    std::span<const uint8_t> second;
};

inline Parts Split(const uint8_t *data, size_t size) {
    Parts p;
    if (size == 0) return p;
    p.selector = data[0];
    size_t at = 1;
    uint32_t length = 0;
    for (int i = 0; i < 4 && at < size; ++i, ++at)
        length |= uint32_t{data[at]} << (8 * i);
    const size_t rest = size - at;
    const size_t firstLength = length < rest ? length : rest;
    p.first = {data + at, firstLength};
    p.second = {data + at + firstLength, rest - firstLength};
    return p;
}

// The bytes of entry j's stretch of an archive: from its offset to the next entry's, or to the
// end. A rebuild copies each kept entry's stretch unchanged.
inline std::span<const uint8_t> Stretch(std::span<const uint8_t> archive,
                                        const std::vector<irvane::forgeentry> &entries, size_t j) {
    const uint64_t from = entries[j].dataoffset;
    const uint64_t to = j + 1 < entries.size() ? entries[j + 1].dataoffset : archive.size();
    return archive.subspan(from, to - from);
}

// True when the output holds `stretch` at `at`.
inline bool HoldsAt(std::span<const uint8_t> output, uint64_t at, std::span<const uint8_t> stretch) {
    return at <= output.size() && stretch.size() <= output.size() - at &&
           std::equal(stretch.begin(), stretch.end(), output.begin() + static_cast<std::ptrdiff_t>(at));
}

// The table fields a rebuild carries for a kept entry (all but its offset, its name and its
// links to its neighbours).
inline bool SameCarriedFields(const irvane::forgeentry &a, const irvane::forgeentry &b,
                              const irvane::scimitarindex2 &ra, const irvane::scimitarindex2 &rb) {
    return a.secondword == b.secondword && a.thirdword == b.thirdword && a.datasize == b.datasize &&
           ra.packedsize == rb.packedsize && ra.quadword == rb.quadword && ra.auxword == rb.auxword &&
           ra.unixtime == rb.unixtime && std::equal(ra.headwords, ra.headwords + 4, rb.headwords) &&
           std::equal(ra.tailwords, ra.tailwords + 4, rb.tailwords);
}

// The index the archive targets load into and work from, and where their log lines go.
inline irvane::ForgeIndex &Archive() {
    static irvane::ForgeIndex index;
    return index;
}

inline irvane::Diagnostics &Quiet() {
    static irvane::SilentDiagnostics lines;
    return lines;
}

inline bool Overlap(uint64_t a, uint64_t aSize, uint64_t b, uint64_t bSize) { return a < b + bSize && b < a + aSize; }

// True when the loaded archive keeps its parts apart: header, directory, descriptor and both
// tables disjoint and before the first entry, entries in ascending order. A rebuild of such an
// archive must keep every kept entry's stretch and table fields.
inline bool WellLaidOut(uint64_t size) {
    namespace fmt = irvane::forge_format;
    const irvane::scimitar &a = Archive();
    if (a.entries.empty()) return false;
    const uint64_t n = a.entries.size();
    const uint64_t at[] = {0, a.headerwords[1], a.descriptoroffset, a.entrytableoffset, a.recordtableoffset};
    const uint64_t len[] = {fmt::header::kEnd, fmt::directory::kSize, fmt::descriptor::kSize, fmt::entry::kSize * n,
                            fmt::record::kSize * n};
    for (int i = 0; i < 5; ++i) {
        if (at[i] + len[i] > a.entries[0].dataoffset) return false;
        for (int j = i + 1; j < 5; ++j)
            if (Overlap(at[i], len[i], at[j], len[j])) return false;
    }
    for (size_t j = 1; j < n; ++j)
        if (a.entries[j].dataoffset <= a.entries[j - 1].dataoffset) return false;
    return a.entries.back().dataoffset <= size;
}

inline bool LoadArchive(std::span<const uint8_t> bytes) {
    irvane::SpanReader in(bytes);
    return irvane::ReadArchiveIndex(in, "Input.forge", Archive(), Quiet(), {}, false);
}

} // namespace fuzzing
