// Datafiles for the engine's tests: an item of each of the datafile's own types (string
// packages, texture sets and their info, an environmental mesh, raw types), and the extraction
// of one item by its type among those.
#pragma once

#include <string>
#include <vector>

#include "datafile/datafile_ops.h"
#include "datafile/resource_types.h"
#include "datafile_builder.h"

namespace datafile_scene {

using Bytes = fixtures::Bytes;

inline Bytes Values(std::initializer_list<uint32_t> values) {
    Bytes out;
    for (uint32_t v : values)
        fixtures::PutU32(out, v);
    return out;
}

// `seed` tells datafiles apart; `scale` makes their strings and raw items longer.
inline Bytes Datafile(uint32_t seed, size_t scale = 1) {
    using fixtures::Record;
    const std::u16string text(4 * scale, char16_t(u'a' + seed % 26));
    Bytes raw(50 * scale);
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = uint8_t(i * 13 + seed);
    return fixtures::DatafileBytes(
        fixtures::HeadRecord(),
        {Record(0x6E3C9C6F, "Words", 1, fixtures::StringPackagePayload({{1, text}, {seed, u"two\nlines"}})),
         Record(0xD70E6670, "SetA", 2, Values({seed, 0xB, 0xC})),
         Record(0xDA431C16, "Root", 3, raw),
         Record(0xD70E6670, "SetB", 4, Values({0x1234ABCD, seed})),
         Record(0xAD38BC6A, "Info", 5, Values({1, seed})),
         Record(0x18D5B3F8, "Env", 6, Bytes(12, 1)),
         Record(0x12345678, "Odd", 7, raw),
         Record(0x6E3C9C6F, "Cut", 8, fixtures::StringPackagePayload({{9, text}}, 0, 0, 3))});
}

// What extraction does with item `index`: the engine's dispatch, as the export calls it.
template <class Outputs>
bool ExtractOwnType(const irvane::binfile &df, size_t index, const irvane::ByteSource &bytes, bool dump,
                    Outputs &outputs, irvane::Diagnostics &log) {
    return irvane::ExtractDataItem(df, static_cast<int32_t>(index), bytes, dump, outputs, log);
}

} // namespace datafile_scene
